/*
 * Runs a private ssh-agent for a test and loads keys into it with ssh-add. start() launches the
 * agent on a socket in the test home and waits until it reports that socket; add() then reaches it
 * through the stored path, so it needs a successful start() first. stop() ends the agent, and both
 * start() and the destructor call it.
 */
#include "TestSshAgent.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <csignal>
#include <sys/prctl.h>

namespace {

// Counts starts, not objects, so each start in the process gets a socket path of its own:
// agent-1.sock, then agent-2.sock.
std::atomic<int> s_agents{0};

} // namespace

TestSshAgent::TestSshAgent()
    : m_dir(QDir::tempPath() + QStringLiteral("/velkora-agent-XXXXXX")) {}

TestSshAgent::~TestSshAgent() {
    stop();
}

QString TestSshAgent::start() {
    stop();
    m_socketPath = TestHome::path() + QStringLiteral("/agent-%1.sock").arg(++s_agents);
    QFile::remove(m_socketPath);
    m_agent = std::make_unique<QProcess>();
    // In the foreground (-D), so that it is our child to kill; it names its socket once it listens. A test
    // process that dies before it can kill the agent takes the agent with it.
    m_agent->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_agent->start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), m_socketPath});
    if (!m_agent->waitForStarted(10000))
        return QStringLiteral("ssh-agent did not start: ") + m_agent->errorString();
    // The agent's line on standard output serves as the ready signal, so ssh-add is not run before
    // the socket exists. After a failure here the process object is kept, and the next stop() or
    // start() clears it away.
    if (!m_agent->waitForReadyRead(10000) || !m_agent->readAllStandardOutput().contains("SSH_AUTH_SOCK="))
        return QStringLiteral("ssh-agent did not say where it listens: ") +
               QString::fromUtf8(m_agent->readAllStandardError());
    return {};
}

void TestSshAgent::stop() {
    if (!m_agent)
        return;
    m_agent->kill();
    m_agent->waitForFinished(5000);
    m_agent.reset();
    // A killed agent has no chance to remove its own socket file.
    QFile::remove(m_socketPath);
}

QString TestSshAgent::add(const QString &privateKeyFile, const QString &passphrase) {
    // The passphrase reaches the script through its environment, never its command line.
    const QString askpass = m_dir.path() + QStringLiteral("/askpass");
    QFile script(askpass);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        script.write("#!/bin/sh\nprintf '%s\\n' \"$VELKORA_TEST_PASSPHRASE\"\n") < 0)
        return QStringLiteral("cannot write the askpass script");
    // Closed before ssh-add runs it, since Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), m_socketPath);
    environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
    // Makes ssh-add ask the script even when a terminal is present, so a test never waits for
    // someone to type.
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    environment.insert(QStringLiteral("VELKORA_TEST_PASSPHRASE"), passphrase);
    QProcess sshAdd;
    sshAdd.setProcessEnvironment(environment);
    sshAdd.setStandardInputFile(QProcess::nullDevice());
    sshAdd.start(QStringLiteral("ssh-add"), {privateKeyFile});
    if (!sshAdd.waitForFinished(30000)) {
        sshAdd.kill();
        sshAdd.waitForFinished(5000);
        return QStringLiteral("ssh-add did not end");
    }
    // The exit status is checked too, because the exit code means nothing after a crash.
    if (sshAdd.exitStatus() != QProcess::NormalExit || sshAdd.exitCode() != 0)
        return QStringLiteral("ssh-add failed: ") + QString::fromUtf8(sshAdd.readAllStandardError());
    return {};
}
