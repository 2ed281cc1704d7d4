#pragma once
// The Debian package gives the programs that send ICMP the capability to open a raw socket
// (cap_net_raw+ep on the file, as ping has it). They need it for that one call alone.

namespace util {

// Gives up every capability of a process that a user other than root started: what it held
// came from its file, and nothing after its socket is open needs one. A process of root keeps
// root's powers. False when the kernel refused.
bool DropFileCapabilities();

}  // namespace util
