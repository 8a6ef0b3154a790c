/*
 * Works out the paths of the settings files and the user's clip folder from environment variables.
 * The variables are read through a callable, so the same rules serve the process's environment or
 * a supplied lookup. A missing base directory passes through as an empty path.
 */
#include "places.h"

#include <cstdlib>

namespace command_line {

namespace {

// Tests name files of their own through Places, never through this one.
constexpr const char* kSystemSettingsFile = "/etc/scribomata.conf";

constexpr char kSeparator = '/';

// "/home/u" and ".config" give "/home/u/.config", and a base of "/" gets no second slash; an empty
// base must not become a path from the root.
std::string Below(const std::string& base, const char* rest) {
  if (base.empty())
    return {};
  return base.back() == kSeparator ? base + rest : base + kSeparator + rest;
}

bool IsAbsolute(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == kSeparator;
}

// The base directory of one kind, or empty when there is none.
std::string BaseDirectory(const EnvironmentLookup& environment, const char* variable,
                          const char* below_home) {
  if (const std::optional<std::string> set = environment(variable); IsAbsolute(set))
    return *set;
  if (const std::optional<std::string> home = environment("HOME"); IsAbsolute(home))
    return Below(*home, below_home);
  return {};
}

}  // namespace

Places PlacesFrom(const EnvironmentLookup& environment) {
  return {
      kSystemSettingsFile,
      Below(BaseDirectory(environment, "XDG_CONFIG_HOME", ".config"), "scribomata/scribomata.conf"),
      Below(BaseDirectory(environment, "XDG_DATA_HOME", ".local/share"), "scribomata/clips")};
}

Places DefaultPlaces() {
  return PlacesFrom([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  });
}

}  // namespace command_line
