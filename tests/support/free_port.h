#pragma once
// A TCP port of 127.0.0.1 that nothing listens on right now, for a program under test that must be told its port
// before it starts (a setting or a command line); 0 when none could be found.
namespace vlx_test {

int free_loopback_port();

}  // namespace vlx_test
