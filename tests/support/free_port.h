#pragma once
// A TCP port of 127.0.0.1 that nothing listens on right now, for a program under test that must be told its port
// before it starts (a setting or a command line); 0 when none could be found.
//
// Taken below the system's range of ephemeral ports where there is room: a port from that range can be given, in the
// moment between this answer and the program's own bind, to any outgoing connection of a test running beside it as
// its local port, and the program then fails to listen ("in use by another program").
namespace vlx_test {

int free_loopback_port();

}  // namespace vlx_test
