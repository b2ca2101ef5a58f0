#pragma once
// The application handle that commands receive: event delivery and the folders
// and version of the installed program. The Qt shell implements it; tests use a
// recording implementation.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lib {

class AppContext {
  public:
    virtual ~AppContext() = default;

    // Sends an event with a JSON payload (already serialised) to every page.
    // Delivery failures are the shell's business: emitters never see them.
    virtual void emit(std::string_view event, const std::string& payload_json) = 0;

    // The bundle's resource folder (legal texts, maps/overview.pmtiles).
    virtual std::filesystem::path resource_dir() const = 0;

    // The per-user application-data folder; absent when the system has none.
    virtual std::optional<std::filesystem::path> data_dir() const = 0;

    // The package version, "0.3.0".
    virtual std::string package_version() const = 0;
};

}  // namespace lib
