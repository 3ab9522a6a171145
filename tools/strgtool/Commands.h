#pragma once

#include <string>

// The strgtool subcommands that live beside main.cpp; each answers the exit status.
namespace strgtool {

// backup IN.264 OUT.strg [--camera N] [--fps R] [--add-audio] [--add-text-in N]
//        [--counts V,A,O,S,L] [--manifest FILE]
int backup(int argc, char** argv);
// dump PATH --camera N --out F [--audio F2] [--text-in F3]: plays forward through the Player.
int dump(int argc, char** argv);
// crash --workload W --list | --at K OUT.img: the crash-replay campaign's write points, or the
// image a crash after write K leaves.
int crash(int argc, char** argv);
// info PATH: a container, a recorder disk, or a .strgx document (opened only to look).
int info(int argc, char** argv);
// record (--container F --size BYTES | --disk IMG | --group M DOC.strgx --size BYTES) [...]:
// the workload driver's stream into a new storage.
int record(int argc, char** argv);

// The line a look-only command prints for a storage that needs a repair: it shows what the
// repair would keep, computed in memory, and names the command that writes the repair.
std::string needsRepairNote(const std::string& path);

}  // namespace strgtool
