// Writes the seeds of the link_message fuzz target into the folder given:
// messages as a D-Bus client sends them on the link (the bytes after its
// authentication), made by sd-bus itself. One file per message, and one of
// them all in a row.
//   link-message-seeds DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace {

const char kPath[] = "/Context"; // where the fuzz target serves its object
const char kInterface[] = "AgentMorvane.HostContext";

// sd-bus reports failure as a negative errno, so -r gives the text; any failing step ends the run
// with status 1, leaving whatever files were already written.
void check(int r, const char* what) {
    if (r < 0) {
        std::fprintf(stderr, "link-message-seeds: %s: %s\n", what, std::strerror(-r));
        std::exit(1);
    }
}

// One message to build: a method call unless signal is set, with expect-reply cleared when noReply
// is set; append fills the body, and name is also the file's name in DIR.
struct Seed {
    const char* name;
    const char* path;
    const char* interface;
    const char* member;
    void (*append)(sd_bus_message*);
    bool signal = false;
    bool noReply = false;
};

// For members that take no arguments: the body stays empty.
void none(sd_bus_message*) {}

// Seeds are sent and read in this order, and "all" joins them in it. Besides the served members,
// several seeds call what the target must refuse: an unknown object or method, a string where
// CommandAbort takes an int32, and code 99, which the target's MonitorEventPost answers with an
// error.
const Seed kSeeds[] = {
    {"language", kPath, kInterface, "Language", none},
    {"command-post", kPath, kInterface, "CommandPost",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "sbb", "AM X0,Y0,Z-20", 1, 0), "append"); }},
    {"command-post-completing", kPath, kInterface, "CommandPostCompleting",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "sbb", "PR", 1, 1), "append"); }},
    {"command-abort", kPath, kInterface, "CommandAbort",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "i", 3), "append"); }},
    {"agent-complete", kPath, kInterface, "AgentComplete",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "b", 0), "append"); }},
    {"monitor-event", kPath, kInterface, "MonitorEventPost",
     [](sd_bus_message* m) {
         // An int16 code, then an array of variants holding an int32, a string, an array of
         // doubles, a string array, an object path, an empty byte array and a variant nested in an
         // array.
         const double ds[] = {1.5, -2.25};
         check(sd_bus_message_append(m, "n", int16_t(4)), "append");
         check(sd_bus_message_open_container(m, 'a', "v"), "open");
         check(sd_bus_message_append(m, "v", "i", 1), "append");
         check(sd_bus_message_append(m, "v", "s", "Starting Point"), "append");
         // The variant is opened by hand so the doubles can go in as one fixed array: sizeof ds is
         // 16 bytes, that is two doubles.
         check(sd_bus_message_open_container(m, 'v', "ad"), "open");
         check(sd_bus_message_append_array(m, 'd', ds, sizeof ds), "append");
         check(sd_bus_message_close_container(m), "close");
         check(sd_bus_message_append(m, "v", "as", 2, "a", "b"), "append");
         check(sd_bus_message_append(m, "v", "o", "/Machine/1"), "append");
         // A count of 0 gives an empty byte array inside the variant.
         check(sd_bus_message_append(m, "v", "ay", 0), "append");
         // One element: a variant holding the boolean true, so a variant sits inside an array
         // inside a variant.
         check(sd_bus_message_append(m, "v", "av", 1, "v", "b", 1), "append");
         check(sd_bus_message_close_container(m), "close");
     }},
    {"monitor-event-refused", kPath, kInterface, "MonitorEventPost",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "nav", int16_t(99), 0), "append"); }},
    {"monitor-message", kPath, kInterface, "MonitorMessagePost",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "sns", "Key", int16_t(1), "Text ✓"), "append"); }},
    {"common-data", kPath, kInterface, "CommonDataProcess", none},
    {"machine-key", kPath, kInterface, "MachineKey", none},
    {"introspect", kPath, "org.freedesktop.DBus.Introspectable", "Introspect", none},
    {"ping", kPath, "org.freedesktop.DBus.Peer", "Ping", none},
    {"unknown-object", "/Nowhere", kInterface, "Language", none},
    {"unknown-method", kPath, kInterface, "Nothing", none},
    {"wrong-arguments", kPath, kInterface, "CommandAbort",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "s", "3"), "append"); }},
    {"no-reply", kPath, kInterface, "CommandAbort",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "i", 4), "append"); }, false, true},
    {"signal", kPath, "AgentMorvane.Events", "MessageShown",
     [](sd_bus_message* m) { check(sd_bus_message_append(m, "sns", "Text", int16_t(0), "Title"), "append"); },
     true},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // pair[0] becomes the bus's socket; pair[1] stands for the server and is where the bytes are
    // read back.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 1;
    // A client whose server has taken its EXTERNAL authentication: what it
    // sends goes out as it would.
    const char ok[] = "DATA\r\nOK 0123456789abcdef0123456789abcdef\r\n";
    // The 43-byte answer is waiting before sd_bus_start, so the client's authentication succeeds
    // without a live server.
    if (write(pair[1], ok, sizeof ok - 1) != ssize_t(sizeof ok - 1))
        return 1;
    sd_bus* bus = nullptr;
    check(sd_bus_new(&bus), "sd_bus_new");
    check(sd_bus_set_fd(bus, pair[0], pair[0]), "sd_bus_set_fd");
    // Without unix-fd negotiation the client sends only AUTH EXTERNAL, DATA and BEGIN, the same
    // bytes the fuzz target puts before each input.
    check(sd_bus_negotiate_fds(bus, 0), "sd_bus_negotiate_fds");
    check(sd_bus_start(bus), "sd_bus_start");

    std::string all;
    std::string pending; // read from the socket, not yet given to a seed
    // MSG_DONTWAIT makes recv fail once the socket is empty, so this drains only what is already
    // there.
    auto take = [&] {
        char buffer[65536];
        ssize_t n;
        while ((n = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            pending.append(buffer, size_t(n));
    };
    bool authenticated = false;
    for (const Seed& s : kSeeds) {
        sd_bus_message* m = nullptr;
        check(s.signal ? sd_bus_message_new_signal(bus, &m, s.path, s.interface, s.member)
                       : sd_bus_message_new_method_call(bus, &m, nullptr, s.path, s.interface,
                                                        s.member),
              s.name);
        if (s.noReply)
            check(sd_bus_message_set_expect_reply(m, 0), "set_expect_reply");
        s.append(m);
        // Without a place for the cookie sd-bus would mark the call as one
        // that wants no reply.
        uint64_t cookie = 0;
        check(sd_bus_send(bus, m, &cookie), "sd_bus_send");
        sd_bus_message_unref(m);
        // Flushing first puts the whole message on the socket, so take() gives this seed all of
        // its bytes and none spill into the next.
        check(sd_bus_flush(bus), "sd_bus_flush");
        take();
        // The first read also holds the authentication; everything through "BEGIN\r\n" (7 bytes)
        // is dropped so that seeds start at the message bytes.
        if (!authenticated) {
            const std::string::size_type begin = pending.find("BEGIN\r\n");
            if (begin == std::string::npos) {
                std::fprintf(stderr, "link-message-seeds: no authentication seen\n");
                return 1;
            }
            pending.erase(0, begin + 7);
            authenticated = true;
        }
        // Each file holds exactly the bytes of one message.
        const std::string path = dir + "/" + s.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(pending.data(), 1, pending.size(), f) != pending.size() ||
            std::fclose(f) != 0)
            return 1;
        all += pending;
        pending.clear();
    }
    FILE* f = std::fopen((dir + "/all").c_str(), "wb");
    if (!f || std::fwrite(all.data(), 1, all.size(), f) != all.size() || std::fclose(f) != 0)
        return 1;
    // Closing the bus closes pair[0]; pair[1] was never handed to it, so it is closed separately.
    sd_bus_flush_close_unref(bus);
    ::close(pair[1]);
    return 0;
}
