#pragma once
// SceneDump: the shown part of a display tree as JSON, for scripts, tests and bug reports.
// Each shown object gives `name`, `class`, `x`, `y`, `width`, `height` (its bounds in stage
// coordinates), `children` (shown ones, bottom to top); text fields and inputs add `text`
// (a password only as bullets) and `input`; clips with frames add `frame`; video surfaces add
// `picture` (whether a picture is showing) and, with one, `pictureTime` (its capture time in
// milliseconds on its producer's clock: the stream time of a played stream), `paintTime` (when
// the window last painted the surface, in milliseconds on the monotonic clock; absent before
// the first paint), `receivedPictures` (how many new pictures its sources announced while
// attached), `paintedPictures` (how many different pictures it has painted) and
// `paintedPictureTime` (the pictureTime of the picture painted last).

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quillo {

class DisplayObject;

nlohmann::json dumpScene(const DisplayObject& root);
// The dump written to `file` whole or not at all (a temporary file renamed into place);
// false with `error` set when it cannot be written.
bool writeSceneDump(const DisplayObject& root, const std::string& file, std::string& error);

} // namespace quillo
