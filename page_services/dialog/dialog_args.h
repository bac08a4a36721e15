// Reading the dialog module's command arguments from page JSON:
//   kind:    "info" | "warning" | "error"
//   buttons: "Ok" | "OkCancel" | "YesNo" | "YesNoCancel"
//            | {"OkCustom": ok} | {"OkCancelCustom": [ok, cancel]}
//            | {"YesNoCancelCustom": [yes, no, cancel]}
//   options of open and save: the file picker settings below.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/json_read.h"
#include "page_services/dialog/dialog_request.h"

namespace tavrin::page_services::dialog {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenFileOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // "defaultPath"
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

struct SaveFileOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // "defaultPath"
  std::vector<FileFilter> filters;
};

}  // namespace tavrin::page_services::dialog

namespace tavrin::app {

template <>
struct JsonRead<page_services::dialog::DialogKind> {
  static std::expected<page_services::dialog::DialogKind, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::dialog::ButtonSet> {
  static std::expected<page_services::dialog::ButtonSet, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::dialog::FileFilter> {
  static std::expected<page_services::dialog::FileFilter, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::dialog::OpenFileOptions> {
  static std::expected<page_services::dialog::OpenFileOptions, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::dialog::SaveFileOptions> {
  static std::expected<page_services::dialog::SaveFileOptions, std::string> read(
      const nlohmann::json& v);
};

}  // namespace tavrin::app
