// PID 1 of the SSH test host's own PID namespace, standing in for systemd where the watch looks: the
// watcher asks systemctl only after PID 1 has run, and systemd runs when a unit changes state. So does this
// one: it sleeps until the stand-in units' folder changes (a test's setUnit, the stand-in systemctl's start
// or stop) and wakes then, and to reap the orphans of ended sessions. It runs the command given (sshd) and
// ends with it.
//   pid1_standin UNITS_FOLDER COMMAND [ARGUMENT...]
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s UNITS_FOLDER COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, NULL);
    const int children = signalfd(-1, &childEnded, SFD_CLOEXEC);
    const int units = inotify_init1(IN_CLOEXEC);
    if (children < 0 || units < 0 ||
        inotify_add_watch(units, argv[1], IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0) {
        perror("pid1_standin");
        return 1;
    }
    const pid_t command = fork();
    if (command < 0) {
        perror("pid1_standin: fork");
        return 1;
    }
    if (command == 0) {
        sigprocmask(SIG_UNBLOCK, &childEnded, NULL);
        execv(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    char events[4096];
    for (;;) {
        struct pollfd ready[2] = {{children, POLLIN, 0}, {units, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            perror("pid1_standin: poll");
            return 1;
        }
        if (ready[1].revents & POLLIN && read(units, events, sizeof events) < 0)
            perror("pid1_standin: read");
        if (ready[0].revents & POLLIN) {
            struct signalfd_siginfo info;
            if (read(children, &info, sizeof info) < 0)
                perror("pid1_standin: read");
            int status = 0;
            pid_t ended;
            while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
                if (ended == command)
                    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            }
        }
    }
}
