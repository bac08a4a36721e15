// Where the running program's file is.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrin::updater {

std::optional<std::filesystem::path> running_executable();

}  // namespace tavrin::updater
