#pragma once
// A core dump of the station would hold every secret it decrypted (the dealer, device and super
// passwords, the client secret). The station forbids them for itself before it reads any
// secret; a deployment that debugs a crash allows them again in Data/deploy.ini
// (AllowCoreDumps=1).
namespace velmora {

// No core dump, and no other process of the same user may read this one's memory
// (PR_SET_DUMPABLE 0, soft RLIMIT_CORE 0). The hard limit is kept, so Allow can undo it.
void ForbidCoreDumps();
// Dumpable again, with the soft core size raised to the hard limit.
void AllowCoreDumps();
// True when a crash now would write a core dump (dumpable and a core size above 0).
bool CoreDumpsPossible();

}  // namespace velmora
