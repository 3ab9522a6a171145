#pragma once

// The strgtool subcommands that live beside main.cpp; each answers the exit status.
namespace strgtool {

// backup IN.264 OUT.strg [--camera N] [--fps R] [--add-audio] [--add-text-in N]
//        [--counts V,A,O,S,L] [--manifest FILE]
int backup(int argc, char** argv);
// info PATH: a container, a recorder disk, or a .strgx document (opened only to look).
int info(int argc, char** argv);
// dump PATH --camera N --out FILE [--audio FILE] [--text-in FILE]: plays the storage forward
// through the Player and writes the camera's video data, audio data and text-in lines.
int dump(int argc, char** argv);

}  // namespace strgtool
