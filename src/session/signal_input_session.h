#pragma once
// The signal feed's receiving side as the session wires it: its view of the remote sources, the routing of what
// it receives through them, the creation of new remote sources, the link state a remote source reports as its
// liveness, and the receiver's stop at core::stop.
namespace core {

void install_signal_input_links();
void remove_signal_input_links();

}  // namespace core
