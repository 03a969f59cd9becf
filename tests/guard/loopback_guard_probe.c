// Makes one socket call and prints its outcome ("ok" or the errno name), for tst_loopback_guard,
// which starts it with and without the guard preloaded.
// Usage: loopback_guard_probe CALL ADDRESS [PORT]
//   CALL: tcp-connect, udp-connect, udp-sendto, udp-sendmsg, udp-sendmmsg (ADDRESS numeric, IPv4 or IPv6),
//         unspec-connect (no ADDRESS needed), unix-connect (ADDRESS a socket path)
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Long enough for a loopback handshake on a loaded machine, and for an unanswered one (no guard,
// an address nobody owns) to end on its own.
enum { kConnectWaitMs = 10000 };

static int finish(const char *call, int result) {
    printf("%s %s\n", call, result == 0 ? "ok" : strerrorname_np(result));
    return 0;
}

static int tcpConnect(const struct addrinfo *target) {
    const int fd = socket(target->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (connect(fd, target->ai_addr, target->ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    struct pollfd waiting = {.fd = fd, .events = POLLOUT};
    if (poll(&waiting, 1, kConnectWaitMs) != 1)
        return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
}

static int udpSend(const char *call, const struct addrinfo *target) {
    const int fd = socket(target->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    char payload[] = "velkora";
    struct iovec data = {.iov_base = payload, .iov_len = sizeof payload - 1};
    struct msghdr message = {
        .msg_name = target->ai_addr, .msg_namelen = target->ai_addrlen, .msg_iov = &data, .msg_iovlen = 1};
    long sent;
    if (strcmp(call, "udp-connect") == 0) {
        sent = connect(fd, target->ai_addr, target->ai_addrlen);
    } else if (strcmp(call, "udp-sendto") == 0) {
        sent = sendto(fd, payload, data.iov_len, 0, target->ai_addr, target->ai_addrlen);
    } else if (strcmp(call, "udp-sendmsg") == 0) {
        sent = sendmsg(fd, &message, 0);
    } else if (strcmp(call, "udp-sendmmsg") == 0) {
        struct mmsghdr messages[1] = {{.msg_hdr = message}};
        sent = sendmmsg(fd, messages, 1, 0);
    } else {
        return EINVAL;
    }
    return sent < 0 ? errno : 0;
}

static int unspecConnect(void) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr dissolve = {.sa_family = AF_UNSPEC};
    return fd < 0 || connect(fd, &dissolve, sizeof dissolve) != 0 ? errno : 0;
}

static int unixConnect(const char *path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (fd < 0 || strlen(path) >= sizeof address.sun_path)
        return EINVAL;
    strcpy(address.sun_path, path);
    return connect(fd, (const struct sockaddr *)&address, sizeof address) != 0 ? errno : 0;
}

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 2)
        return 2;
    const char *call = argv[1];
    if (strcmp(call, "unspec-connect") == 0)
        return finish(call, unspecConnect());
    if (argc < 3)
        return 2;
    if (strcmp(call, "unix-connect") == 0)
        return finish(call, unixConnect(argv[2]));
    if (argc < 4)
        return 2;
    // Numeric only: a name would go through the resolver, which this probe is not about.
    const struct addrinfo hints = {.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV, .ai_family = AF_UNSPEC};
    struct addrinfo *target = NULL;
    if (getaddrinfo(argv[2], argv[3], &hints, &target) != 0)
        return 2;
    const int result = strcmp(call, "tcp-connect") == 0 ? tcpConnect(target) : udpSend(call, target);
    freeaddrinfo(target);
    return finish(call, result);
}
