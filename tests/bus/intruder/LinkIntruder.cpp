// link-intruder [--eavesdrop] ADDRESS: a process of the same user on the bus
// at ADDRESS, trying to get at a creator's link.
//
// --eavesdrop: it asks the bus for every message (an eavesdropping match),
// listens for two seconds and says "eavesdropping", then "overheard: MEMBER"
// for each message meant for others, then "done".
//
// Otherwise it becomes a monitor of every message ("refused: ERROR" when the
// bus says no),
// keeps a copy of the first file descriptor a message carries (the handover
// socket Link answers), and tries what that copy allows. One line per step,
// for the test to read:
//
//   monitoring                    it watches the bus
//   copied                        it holds a copy of the descriptor
//   read: nothing | read: N bytes what the task sends over it
//   handed: sent | handed: refused
//                                 its own socket sent to the task as the creator would
//   socket: closed unused | socket: answered | socket: silent
//                                 what became of that socket (D-Bus spoken on it)
//   spoke: nothing | spoke: answered
//                                 D-Bus spoken on the copy itself
//   done
#include "bus/LinkHandover.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// What comes on `fd` within `ms`: >0 bytes, 0 the end, -1 nothing.
ssize_t await(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return -1;
    char buffer[256];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return got < 0 ? 0 : got;
}

std::string authLine() {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%x", unsigned(geteuid()));
    std::string uid;
    for (const char* c = hex; *c; ++c) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", unsigned(*c));
        uid += two;
    }
    return std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
}

// The first descriptor of the message, copied; -1 when it carries none.
int copiedDescriptor(sd_bus_message* m) {
    char type;
    const char* contents;
    while (sd_bus_message_peek_type(m, &type, &contents) > 0) {
        if (type == 'h') {
            int fd = -1;
            if (sd_bus_message_read_basic(m, 'h', &fd) < 0)
                return -1;
            return fcntl(fd, F_DUPFD_CLOEXEC, 3);
        }
        if (sd_bus_message_skip(m, nullptr) < 0)
            return -1;
    }
    return -1;
}

} // namespace

// Listens two seconds with an eavesdropping match; says what it overheard.
int eavesdrop(const char* address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        say("no bus");
        return 1;
    }
    const char* self = nullptr;
    sd_bus_get_unique_name(bus, &self);
    const std::string own = self ? self : "";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "AddMatch", &error, nullptr, "s",
                           "eavesdrop=true") < 0) {
        say(std::string("refused: ") + (error.name ? error.name : "?"));
        return 1;
    }
    say("eavesdropping");
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed > 2000)
            break;
        sd_bus_message* m = nullptr;
        const int r = sd_bus_process(bus, &m);
        if (r < 0)
            break;
        if (m) {
            const char* to = sd_bus_message_get_destination(m);
            const char* member = sd_bus_message_get_member(m);
            if (to && own != to && std::string(to) != "org.freedesktop.DBus")
                say(std::string("overheard: ") + (member ? member : "(reply)"));
            sd_bus_message_unref(m);
        } else if (r == 0) {
            sd_bus_wait(bus, 100 * 1000);
        }
    }
    say("done");
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--eavesdrop")
        return eavesdrop(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: link-intruder [--eavesdrop] ADDRESS\n");
        return 2;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_set_monitor(bus, 1) < 0 ||
        sd_bus_negotiate_fds(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        say("no bus");
        return 1;
    }
    sd_bus_message* become = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_message_new_method_call(bus, &become, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                                       "BecomeMonitor") < 0 ||
        sd_bus_message_append(become, "asu", 0, 0u) < 0 ||
        sd_bus_call(bus, become, 0, &error, nullptr) < 0) {
        say(std::string("refused: ") + (error.name ? error.name : "?"));
        return 1;
    }
    sd_bus_message_unref(become);
    say("monitoring");

    int copy = -1;
    while (copy < 0) {
        sd_bus_message* m = nullptr;
        const int r = sd_bus_process(bus, &m);
        if (r < 0) {
            say("bus lost");
            return 1;
        }
        if (m) {
            copy = copiedDescriptor(m);
            sd_bus_message_unref(m);
        } else if (r == 0 && sd_bus_wait(bus, 10 * 1000 * 1000) < 0) {
            say("bus lost");
            return 1;
        }
    }
    say("copied");

    const ssize_t read = await(copy, 300);
    say(read > 0 ? "read: " + std::to_string(read) + " bytes" : std::string("read: nothing"));

    // Its own socket, sent as the creator sends its own.
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const bool sent = SendLinkSocket(copy, pair[1]);
    close(pair[1]);
    say(sent ? "handed: sent" : std::string("handed: refused (") + strerror(errno) + ")");
    const std::string auth = authLine();
    ssize_t answer = -1;
    if (send(pair[0], auth.data(), auth.size(), MSG_NOSIGNAL) > 0)
        answer = await(pair[0], 1500);
    else
        answer = 0;
    say(answer > 0 ? "socket: answered" : answer == 0 ? "socket: closed unused" : "socket: silent");

    const bool spoke = send(copy, auth.data(), auth.size(), MSG_NOSIGNAL) > 0;
    say(spoke && await(copy, 500) > 0 ? "spoke: answered" : "spoke: nothing");
    say("done");
    return 0;
}
