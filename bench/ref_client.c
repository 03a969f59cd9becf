/* The floor of the fleet benchmark's test bed: a minimal libssh client that opens every host and every
 * channel at once, all non-blocking in one thread, and asks each host what Velkora's survey asks: the
 * status queries (`sudo -S systemctl status -- svcN`, the password on standard input) and, beside
 * them on a channel of their own, the failed units (`systemctl list-units --state=failed ...`, no
 * input). No store, no keyring, no
 * host-key check, no GUI. Usage: ref_client HOSTFILE SERVICES USER PASSWORD, HOSTFILE holding one
 * ADDRESS:PORT a line. Exits 0 when every query answered, 1 otherwise; gives up after 300 s. */
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Drives each host through a small state machine, so a single thread can serve them all. main
   makes a session per host line, then goes round calling advance on every host until each is DONE
   or FAILED or the time is up. advance takes up a host at its stored step and hands its channels
   to advanceChannel once logged in. A libssh call that isn't ready leaves the step unchanged, so
   the next round repeats it. Between rounds the shared ssh_event waits for traffic on the
   registered sessions. */
enum { MAX_HOSTS = 2000, MAX_SERVICES = 10, GIVE_UP_SECONDS = 300 };
enum Step { CONNECTING, AUTHENTICATING, RUNNING, DONE, FAILED };
enum ChannelStep { OPENING, EXECUTING, READING, CHANNEL_DONE };

struct Channel {
    ssh_channel channel;
    enum ChannelStep step;
    char command[96];
    int sendsPassword;
};

struct Host {
    ssh_session session;
    enum Step step;
    int inEvent;
    int attempts;
    char address[256];
    int port;
    struct Channel channels[MAX_SERVICES + 1]; /* the status queries, then the failed units */
};

static const char *password;
static int services;

static const char *user;

/* A non-blocking session to the host, not yet connected. */
static void newSession(struct Host *host) {
    host->session = ssh_new();
    int no = 0;
    long timeout = 30;
    /* Keeps libssh from applying the ssh configuration files of the machine. */
    ssh_options_set(host->session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(host->session, SSH_OPTIONS_HOST, host->address);
    ssh_options_set(host->session, SSH_OPTIONS_PORT, &host->port);
    ssh_options_set(host->session, SSH_OPTIONS_USER, user);
    ssh_options_set(host->session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(host->session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_set_blocking(host->session, 0);
    host->step = CONNECTING;
    host->inEvent = 0;
}

static double now(void) {
    struct timespec t;
    /* Monotonic, so setting the system clock can't move the deadline. */
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Advances one channel as far as it goes without waiting; 1 when it is done. */
static int advanceChannel(struct Host *host, struct Channel *c) {
    char buffer[4096];
    if (c->step == OPENING) {
        int rc = ssh_channel_open_session(c->channel);
        if (rc == SSH_AGAIN)
            return 0;
        if (rc != SSH_OK)
            return -1;
        c->step = EXECUTING;
    }
    if (c->step == EXECUTING) {
        int rc = ssh_channel_request_exec(c->channel, c->command);
        if (rc == SSH_AGAIN)
            return 0;
        if (rc != SSH_OK)
            return -1;
        if (c->sendsPassword) {
            char line[256];
            snprintf(line, sizeof line, "%s\n", password);
            if (ssh_channel_write(c->channel, line, (uint32_t)strlen(line)) < 0)
                return -1;
        }
        if (ssh_channel_send_eof(c->channel) != SSH_OK)
            return -1;
        c->step = READING;
    }
    if (c->step == READING) {
        for (int stream = 0; stream < 2; ++stream) {
            int n;
            while ((n = ssh_channel_read_nonblocking(c->channel, buffer, sizeof buffer, stream)) > 0) {
            }
            if (n == SSH_ERROR)
                return -1;
        }
        if (!ssh_channel_is_eof(c->channel))
            return 0;
        c->step = CHANNEL_DONE;
    }
    (void)host;
    return 1;
}

static void advance(struct Host *host, ssh_event event) {
    if (host->step == CONNECTING) {
        int rc = ssh_connect(host->session);
        if (rc == SSH_AGAIN) {
            if (!host->inEvent && ssh_get_fd(host->session) >= 0) {
                ssh_event_add_session(event, host->session);
                host->inEvent = 1;
            }
            return;
        }
        if (rc != SSH_OK) {
            fprintf(stderr, "connect: %s\n", ssh_get_error(host->session));
            /* sshd drops connections beyond its backlog when all arrive at once: try again, twice. */
            if (++host->attempts < 3) {
                if (host->inEvent)
                    ssh_event_remove_session(event, host->session);
                ssh_free(host->session);
                newSession(host);
                return;
            }
            host->step = FAILED;
            return;
        }
        if (!host->inEvent) {
            ssh_event_add_session(event, host->session);
            host->inEvent = 1;
        }
        host->step = AUTHENTICATING;
    }
    if (host->step == AUTHENTICATING) {
        int rc = ssh_userauth_password(host->session, NULL, password);
        if (rc == SSH_AUTH_AGAIN)
            return;
        if (rc != SSH_AUTH_SUCCESS) {
            fprintf(stderr, "login: %s\n", ssh_get_error(host->session));
            host->step = FAILED;
            return;
        }
        for (int s = 0; s <= services; ++s) {
            host->channels[s].channel = ssh_channel_new(host->session);
            host->channels[s].step = OPENING;
            host->channels[s].sendsPassword = s < services;
            if (s < services)
                snprintf(host->channels[s].command, sizeof host->channels[s].command,
                         "sudo -S systemctl status -- svc%d", s);
            else
                snprintf(host->channels[s].command, sizeof host->channels[s].command,
                         "systemctl list-units --state=failed --all --plain --no-legend --no-pager");
        }
        host->step = RUNNING;
    }
    if (host->step == RUNNING) {
        int done = 0;
        for (int s = 0; s <= services; ++s) {
            int rc = host->channels[s].step == CHANNEL_DONE ? 1 : advanceChannel(host, &host->channels[s]);
            if (rc < 0) {
                fprintf(stderr, "channel: %s\n", ssh_get_error(host->session));
                host->step = FAILED;
                return;
            }
            done += rc;
        }
        if (done == services + 1)
            host->step = DONE;
    }
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s HOSTFILE SERVICES USER PASSWORD\n", argv[0]);
        return 2;
    }
    services = atoi(argv[2]);
    /* Each host has room for MAX_SERVICES channels. */
    if (services < 0 || services > MAX_SERVICES)
        return 2;
    password = argv[4];
    user = argv[3];
    FILE *file = fopen(argv[1], "r");
    if (!file)
        return 2;
    /* Static because it takes megabytes, too much for many stacks; it also starts zeroed, which
       attempts relies on. */
    static struct Host hosts[MAX_HOSTS];
    int count = 0;
    char line[256];
    ssh_init();
    while (count < MAX_HOSTS && fgets(line, sizeof line, file)) {
        /* The last colon separates the port: "::1:2222" gives "::1" and 2222. Lines without a
           colon are skipped. */
        char *colon = strrchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        struct Host *host = &hosts[count++];
        snprintf(host->address, sizeof host->address, "%s", line);
        host->port = atoi(colon + 1);
        newSession(host);
    }
    fclose(file);
    ssh_event event = ssh_event_new();
    const double deadline = now() + GIVE_UP_SECONDS;
    int finished = 0;
    while (finished < count && now() < deadline) {
        finished = 0;
        for (int i = 0; i < count; ++i) {
            advance(&hosts[i], event);
            finished += hosts[i].step == DONE || hosts[i].step == FAILED;
        }
        /* Waits at most 10 ms, so the deadline is still checked when no host sends anything. */
        if (finished < count)
            ssh_event_dopoll(event, 10);
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        /* Hosts still unfinished at the deadline count as failed too. */
        failed += hosts[i].step != DONE;
        if (hosts[i].inEvent)
            ssh_event_remove_session(event, hosts[i].session);
        ssh_disconnect(hosts[i].session);
        ssh_free(hosts[i].session);
    }
    ssh_event_free(event);
    ssh_finalize();
    fprintf(stderr, "%d hosts, %d failed\n", count, failed);
    return failed ? 1 : 0;
}
