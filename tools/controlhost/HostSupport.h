#pragma once

#include <optional>
#include <string>

// What every controlhost command shares with the others.
namespace controlhost {

// The recorder password: the first line of the file when given (a trailing CR dropped), else
// TORVO_PASSWORD; never from the command line, where other users could read it.
std::optional<std::string> hostPassword(const std::optional<std::string>& passwordFile);

// The smallest layout whose page holds every tile: 1, 4, 9, ... 64 tiles.
int pageLayoutFor(int tiles);

}  // namespace controlhost
