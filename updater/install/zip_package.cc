#include "updater/install/zip_package.h"

#include <zip.h>

#include <memory>
#include <set>

namespace tavrin::updater::install {
namespace {

// The one place libzip's errors become ours.
Error from_zip(zip_error_t* error) {
  int os_code = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  return {ErrorKind::kZip, zip_error_strerror(error), os_code};
}

Error refused_entry(std::string_view name, std::string_view reason) {
  return {ErrorKind::kUnsafeArchive,
          "refused archive entry \"" + std::string(name) + "\": " + std::string(reason)};
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryReader = std::unique_ptr<zip_file_t, EntryCloser>;

std::expected<Archive, Error> open_archive(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    Error out = from_zip(&error);
    zip_error_fini(&error);
    return std::unexpected(out);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    // Not taken over by a failed open.
    zip_source_free(source);
    Error out = from_zip(&error);
    zip_error_fini(&error);
    return std::unexpected(out);
  }
  zip_error_fini(&error);
  return Archive(archive);
}

// Unix file types as ZIP archives store them, whatever the host system.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLink = 0120000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kUnixRegular = 0100000;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_extension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size() + 1) return false;
  std::string_view tail = name.substr(name.size() - extension.size());
  if (name[name.size() - extension.size() - 1] != '.') return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (ascii_lower(tail[i]) != extension[i]) return false;
  }
  return true;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += '"' + name + '"';
  }
  return out;
}

}  // namespace

std::expected<void, Error> check_entry_name(std::string_view name) {
  if (name.starts_with('/')) return std::unexpected(refused_entry(name, "it is an absolute path"));
  if (name.find('\\') != std::string_view::npos) {
    return std::unexpected(refused_entry(name, "it holds a backslash"));
  }
  if (name.find(':') != std::string_view::npos) {
    return std::unexpected(refused_entry(name, "it holds a drive letter or colon"));
  }
  std::string_view rest = name;
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty()) return std::unexpected(refused_entry(name, "it has no name"));
  while (true) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "..") return std::unexpected(refused_entry(name, "it climbs out with \"..\""));
    if (part.empty() || part == ".") {
      return std::unexpected(refused_entry(name, "it has an empty or \".\" path component"));
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {};
}

std::expected<ArchivePlan, Error> inspect_zip(std::span<const std::uint8_t> bytes,
                                              const ExtractionLimits& limits) {
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(archive.error());
  zip_t* za = archive->get();

  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return std::unexpected(from_zip(zip_get_error(za)));
  if (static_cast<std::uint64_t>(count) > limits.max_entries) {
    return std::unexpected(Error{ErrorKind::kUnsafeArchive,
                                 "refused archive: " + std::to_string(count) +
                                     " entries, more than the limit of " +
                                     std::to_string(limits.max_entries)});
  }

  ArchivePlan plan;
  std::set<std::string, std::less<>> seen;
  std::vector<std::size_t> installers;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, i, 0, &st) != 0) return std::unexpected(from_zip(zip_get_error(za)));
    if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
      return std::unexpected(Error{ErrorKind::kZip, "archive entry without name or size"});
    }
    std::string name = st.name;
    if (auto checked = check_entry_name(name); !checked) return std::unexpected(checked.error());

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) {
      return std::unexpected(from_zip(zip_get_error(za)));
    }
    bool directory = name.ends_with('/');
    // Unix archivers keep the file mode in the upper half.
    if (opsys == ZIP_OPSYS_UNIX) {
      std::uint32_t type = (attributes >> 16) & kUnixTypeMask;
      if (type == kUnixLink) return std::unexpected(refused_entry(name, "it is a symbolic link"));
      bool plain = type == 0 || type == (directory ? kUnixDirectory : kUnixRegular);
      if (!plain) {
        return std::unexpected(refused_entry(name, "it is not a regular file or directory"));
      }
    }

    std::string_view key = directory ? std::string_view(name).substr(0, name.size() - 1) : name;
    if (!seen.emplace(key).second) return std::unexpected(refused_entry(name, "it appears twice"));

    if (!directory) {
      if (st.size > limits.max_total_bytes - total) {
        return std::unexpected(Error{ErrorKind::kUnsafeArchive,
                                     "refused archive: its entries expand to more than " +
                                         std::to_string(limits.max_total_bytes) + " bytes"});
      }
      total += st.size;
      if (has_extension(name, "exe") || has_extension(name, "msi")) {
        installers.push_back(plan.entries.size());
      }
    }
    plan.entries.push_back({i, std::move(name), directory, directory ? 0 : st.size});
  }

  if (installers.empty()) return std::unexpected(Error::binary_not_found());
  if (installers.size() > 1) {
    std::vector<std::string> names;
    for (std::size_t k : installers) names.push_back(plan.entries[k].name);
    return std::unexpected(Error{ErrorKind::kAmbiguousArchive,
                                 "the archive holds more than one installer: " + quoted_list(names)});
  }
  plan.installer = installers.front();
  plan.family = has_extension(plan.entries[plan.installer].name, "msi") ? InstallerFamily::kMsi
                                                                          : InstallerFamily::kNsis;
  return plan;
}

std::expected<std::filesystem::path, Error> extract_zip(std::span<const std::uint8_t> bytes,
                                                        const ArchivePlan& plan, PrivateDir& dir,
                                                        const ExtractionLimits& limits) {
  auto archive = open_archive(bytes);
  if (!archive) return std::unexpected(archive.error());
  zip_t* za = archive->get();

  std::uint64_t total = 0;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (const auto& entry : plan.entries) {
    if (entry.directory) {
      if (auto made = dir.make_directories(entry.name); !made) return std::unexpected(made.error());
      continue;
    }
    EntryReader reader(zip_fopen_index(za, entry.index, 0));
    if (!reader) return std::unexpected(from_zip(zip_get_error(za)));
    auto file = dir.create_file(entry.name);
    if (!file) return std::unexpected(file.error());

    std::uint64_t written = 0;
    while (true) {
      zip_int64_t n = zip_fread(reader.get(), buffer.data(), buffer.size());
      if (n < 0) return std::unexpected(from_zip(zip_file_get_error(reader.get())));
      if (n == 0) break;
      auto got = static_cast<std::uint64_t>(n);
      // Declared sizes were checked against the limits; do not trust them.
      if (got > entry.size - written || got > limits.max_total_bytes - total) {
        return std::unexpected(refused_entry(entry.name, "it holds more data than it declares"));
      }
      written += got;
      total += got;
      if (auto w = write_all(file->get(), std::span(buffer).first(static_cast<std::size_t>(n))); !w) {
        return std::unexpected(w.error());
      }
    }
    if (auto finished = finish_file(std::move(*file)); !finished) {
      return std::unexpected(finished.error());
    }
  }
  return dir.path() / plan.entries[plan.installer].name;
}

}  // namespace tavrin::updater::install
