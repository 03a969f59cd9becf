#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real OpenSSH ssh-agent for the tests, its socket in the temporary home. The fixture kills the agent
// it started, by its process, when it goes; the agent dies with the test process too.
class TestSshAgent {
public:
    TestSshAgent();
    ~TestSshAgent();
    TestSshAgent(const TestSshAgent &) = delete;
    TestSshAgent &operator=(const TestSshAgent &) = delete;

    // Returns an error text, or empty once the agent listens.
    QString start();
    void stop();
    QString socketPath() const { return m_socketPath; }

    // Adds a private key file, unlocked with `passphrase` when it has one (ssh-add reads it from an askpass
    // script, since the tests have no terminal). Keys are offered in the order added. Returns an error
    // text, or empty.
    QString add(const QString &privateKeyFile, const QString &passphrase = {});

private:
    QTemporaryDir m_dir;
    QString m_socketPath;
    std::unique_ptr<QProcess> m_agent;
};
