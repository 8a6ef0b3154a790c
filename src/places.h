#pragma once

// Where the program looks for its settings and for clips of the user's own, by the
// desktop's conventions (the XDG base directories).

#include <functional>
#include <optional>
#include <string>

namespace command_line {

struct Places {
  std::string system_settings;  // read first; empty: none
  std::string user_settings;    // read next, so that it wins; empty: none
  // A host path: the clips in it play instead of the program's own; empty: none.
  std::string own_clip_dir;
};

// An environment variable's value; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// /etc/scribomata.conf, then
// $XDG_CONFIG_HOME/scribomata/scribomata.conf and $XDG_DATA_HOME/scribomata/clips, each
// under $HOME/.config and $HOME/.local/share where its variable is not set, empty or not an
// absolute path (the conventions ignore a relative one); without a home (an absolute HOME)
// none.
Places PlacesFrom(const EnvironmentLookup& environment);

// PlacesFrom the process's environment.
Places DefaultPlaces();

}  // namespace command_line
