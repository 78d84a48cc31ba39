/*
 * Settles a picture's format, or a phrase saying why there is none, by taking standard output
 * first, then reading the name's extension and weighing it against the format asked for.
 */
#include "app/picture_format_choice.h"

#include <string>

namespace {

std::optional<PictureFormat> FormatOfExtension(std::string_view output) {
  // The folders are cut off first so that a point in one is not taken for the name's:
  // "shots.png/frame" has no extension.
  const std::size_t slash = output.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? output : output.substr(slash + 1);
  const std::size_t point = name.rfind('.');
  if (point == std::string_view::npos || point == 0) {
    return std::nullopt;
  }
  std::string extension;
  for (const char c : name.substr(point + 1)) {
    extension += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (extension == "jpg" || extension == "jpeg") {
    return PictureFormat::kJpeg;
  }
  if (extension == "png") {
    return PictureFormat::kPng;
  }
  return std::nullopt;
}

}  // namespace

ChosenFormat ChoosePictureFormat(std::string_view output, std::optional<PictureFormat> asked) {
  if (output == kStandardOutputName) {
    return {asked.value_or(PictureFormat::kJpeg), nullptr};
  }
  const std::optional<PictureFormat> named = FormatOfExtension(output);
  if (named && asked && *named != *asked) {
    return {std::nullopt, *named == PictureFormat::kPng
                              ? "its name says PNG, and --format asks for JPEG"
                              : "its name says JPEG, and --format asks for PNG"};
  }
  if (named || asked) {
    // Two formats that both reach this line are equal, so preferring the name's changes nothing.
    return {named ? named : asked, nullptr};
  }
  return {std::nullopt,
          "the picture's format follows its name: end it in .jpg, .jpeg or .png, or give "
          "--format jpeg or --format png"};
}
