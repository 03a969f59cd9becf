// Preloaded into every test and benchmark process: a connect() or send to an IPv4 or IPv6 address
// outside loopback fails with ENETUNREACH before it reaches the kernel, and leaves one line on
// stderr naming the address (and, when VELKORA_LOOPBACK_GUARD_LOG names a file, the same line
// there, for processes whose stderr someone else reads). CTest fails a test whose output holds that
// line. Unix, netlink and every other family pass untouched.
//
// glibc's own resolver and a few other libc internals call connect and sendto through aliases
// that no preload can replace; test.sh closes that gap by running the tests in a network
// namespace whose only interface is lo.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum Verdict { Allowed, Refused, TooShort };

static enum Verdict judge(const struct sockaddr *address, socklen_t length) {
    // No address: the socket's destination was fixed by an earlier, already judged connect().
    if (address == NULL || length < sizeof(sa_family_t))
        return Allowed;
    switch (address->sa_family) {
    case AF_INET: {
        if (length < sizeof(struct sockaddr_in))
            return TooShort;
        const struct sockaddr_in *in = (const struct sockaddr_in *)address;
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127 ? Allowed : Refused;
    }
    case AF_INET6: {
        if (length < sizeof(struct sockaddr_in6))
            return TooShort;
        const struct in6_addr *in6 = &((const struct sockaddr_in6 *)address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(in6))
            return Allowed;
        return IN6_IS_ADDR_V4MAPPED(in6) && in6->s6_addr[12] == 127 ? Allowed : Refused;
    }
    default:
        // AF_UNSPEC included: connect() with it only dissolves a UDP socket's association.
        return Allowed;
    }
}

static void report(const char *call, const struct sockaddr *address) {
    char text[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    const char *left = "", *right = "";
    if (address->sa_family == AF_INET) {
        const struct sockaddr_in *in = (const struct sockaddr_in *)address;
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else {
        const struct sockaddr_in6 *in6 = (const struct sockaddr_in6 *)address;
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
        left = "[";
        right = "]";
    }
    char line[160];
    const int size = snprintf(line, sizeof line, "velkora-loopback-guard: refused %s() to %s%s%s:%u (pid %d)\n", call,
                              left, text, right, port, (int)getpid());
    if (size <= 0)
        return;
    const size_t length = (size_t)size < sizeof line ? (size_t)size : sizeof line - 1;
    ssize_t ignored = write(STDERR_FILENO, line, length);
    const char *log = getenv("VELKORA_LOOPBACK_GUARD_LOG");
    if (log != NULL && *log != '\0') {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ignored = write(fd, line, length);
            close(fd);
        }
    }
    (void)ignored;
}

// Zero to go on to the real call, or -1 with errno set.
static int check(const char *call, const struct sockaddr *address, socklen_t length) {
    switch (judge(address, length)) {
    case Allowed:
        return 0;
    case TooShort:
        errno = EINVAL;
        return -1;
    case Refused:
        report(call, address);
        errno = ENETUNREACH;
        return -1;
    }
    return 0;
}

static void *next(const char *name) {
    void *function = dlsym(RTLD_NEXT, name);
    if (function == NULL) {
        static const char message[] = "velkora-loopback-guard: a socket call is missing from the C library\n";
        ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        abort();
    }
    return function;
}

int connect(int fd, const struct sockaddr *address, socklen_t length) {
    static int (*real)(int, const struct sockaddr *, socklen_t);
    if (check("connect", address, length) != 0)
        return -1;
    if (real == NULL)
        real = (int (*)(int, const struct sockaddr *, socklen_t))next("connect");
    return real(fd, address, length);
}

ssize_t sendto(int fd, const void *data, size_t size, int flags, const struct sockaddr *address, socklen_t length) {
    static ssize_t (*real)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
    if (check("sendto", address, length) != 0)
        return -1;
    if (real == NULL)
        real = (ssize_t(*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t))next("sendto");
    return real(fd, data, size, flags, address, length);
}

ssize_t sendmsg(int fd, const struct msghdr *message, int flags) {
    static ssize_t (*real)(int, const struct msghdr *, int);
    if (message != NULL && check("sendmsg", message->msg_name, message->msg_namelen) != 0)
        return -1;
    if (real == NULL)
        real = (ssize_t(*)(int, const struct msghdr *, int))next("sendmsg");
    return real(fd, message, flags);
}

int sendmmsg(int fd, struct mmsghdr *messages, unsigned int count, int flags) {
    static int (*real)(int, struct mmsghdr *, unsigned int, int);
    for (unsigned int i = 0; messages != NULL && i < count; ++i) {
        if (check("sendmmsg", messages[i].msg_hdr.msg_name, messages[i].msg_hdr.msg_namelen) != 0)
            return -1;
    }
    if (real == NULL)
        real = (int (*)(int, struct mmsghdr *, unsigned int, int))next("sendmmsg");
    return real(fd, messages, count, flags);
}
