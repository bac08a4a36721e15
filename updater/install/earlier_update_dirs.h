// The folders earlier updates left behind. Each update's installer is
// written into a folder of its own that the shell cannot remove (the
// installer runs from it after the shell has ended); the next update
// removes them, so they do not pile up.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::updater::install {

// What the name of an update's folder starts with, "<product>-<version>-updater-";
// a private directory's random suffix follows it.
std::string update_dir_prefix(std::string_view product, std::string_view version);

// Whether `name` is what prepare_installer names a folder for `product`:
// update_dir_prefix for some non-empty version, then a random suffix
// (private_dir.h).
bool is_update_dir_name(std::string_view name, std::string_view product);

// Whether `path` is a directory itself (not a link or other reparse point)
// owned by the user running this process.
bool is_own_real_dir(const std::filesystem::path& path);

// Removes from `temp_parent` every folder of `product`'s updates except
// `keep`: only such folders that are the user's own real directories, only
// the files directly inside them (links removed, never followed), then the
// folder if that left it empty. What cannot be removed stays; nothing is
// reported.
void remove_earlier_update_dirs(const std::filesystem::path& temp_parent,
                                std::string_view product, const std::filesystem::path& keep);

}  // namespace tavrin::updater::install
