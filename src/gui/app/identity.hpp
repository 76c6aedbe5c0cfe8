// Who the program is to the desktop: its identifier (also the desktop file's
// and the icon's name), name, version and build number.
#pragma once

namespace gui::app {

inline constexpr const char* kIdentifier = "com.quendal.velun.gui";
inline constexpr const char* kDisplayName = "VELUN_DoruzIvidu";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr int kBuildNumber = 1;
inline constexpr bool kReleaseBuild = true;
inline constexpr const char* kWindowTitle = "VELUN Manager";
inline constexpr const char* kExecutableName = "velun-manager";
// The application and window icon, compiled in as a Qt resource.
inline constexpr const char* kIconResourcePrefix = ":/icons/hicolor/";
// The 256 px greyscale icon for the application's metadata.
inline constexpr const char* kMetadataIconResource = ":/Icon.png";

}  // namespace gui::app
