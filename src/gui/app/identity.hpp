// Who the program is to the desktop: its identifier (also the desktop file's
// and the icon's name) and names. Its version is the project's
// (build_settings::kVersion), as for `velun` and the package.
#pragma once

namespace gui::app {

inline constexpr const char* kIdentifier = "com.quendal.velun.gui";
inline constexpr const char* kWindowTitle = "VELUN Manager";
inline constexpr const char* kExecutableName = "velun-manager";
// The application and window icon, compiled in as a Qt resource.
inline constexpr const char* kIconResourcePrefix = ":/icons/hicolor/";

}  // namespace gui::app
