#pragma once
// The signal feed's publisher as the session wires it: the sources and settings it reads, and the routing run's
// question whether a source is published.
namespace core {

void install_signal_output_links();
void remove_signal_output_links();

}  // namespace core
