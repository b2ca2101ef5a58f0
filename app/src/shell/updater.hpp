#pragma once
// The updater: asks the update server for its release description, offers a
// release newer than the running version, downloads its package for this
// platform, verifies the package's minisign signature with the built-in key
// and installs it over the running program's tree. Plain C++ over libcurl and
// libsodium; the bridge runs the blocking calls off the UI thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace shell::updater {

// The key of this program's entry in the release description's "platforms".
inline constexpr std::string_view kPlatform = "linux-x86_64";

struct Settings {
    std::string endpoint;         // address of the release description
    std::string public_key;       // Base64 of the minisign public-key text; empty refuses installs
    std::string current_version;  // the running program's, a semantic version
    std::filesystem::path program;  // the running executable, as found at start
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds read_timeout{30};
};

struct Update {
    std::string version;
    std::optional<std::string> body;  // the release notes
    std::optional<std::string> date;  // "pub_date" as the server gives it
    std::string url;                  // of the package
    std::string signature;            // Base64 of the minisign signature text
};

// The release offered by a description, or nothing when its version is not
// newer than `current_version`. The platform's entry is looked up only for a
// newer release.
support::Result<std::optional<Update>, std::string> read_release(std::string_view json,
                                                                 std::string_view current_version);

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished } kind = Kind::Started;
    std::optional<std::uint64_t> content_length;  // Started: the announced size, if any
    std::uint64_t chunk_length = 0;               // Progress: the bytes of one piece
};
using DownloadEvents = std::function<void(const DownloadEvent&)>;

// Asks the server. Nothing when no newer release is offered (also when the
// server answers 204 No Content).
support::Result<std::optional<Update>, std::string> check(const Settings& settings);

// Downloads the update's package (reporting Started, Progress... and
// Finished), verifies its signature and installs it. Nothing of the running
// tree changes unless every step succeeds.
support::Result<void, std::string> download_and_install(const Settings& settings,
                                                        const Update& update,
                                                        const DownloadEvents& on_event);

// The updates found by checks, kept under an id that the page hands back to
// install one; one installation at a time. Thread-safe.
class Service {
  public:
    explicit Service(Settings settings) : settings_(std::move(settings)) {}

    const Settings& settings() const { return settings_; }

    struct Found {
        int id;
        Update update;
    };
    support::Result<std::optional<Found>, std::string> check();
    support::Result<void, std::string> download_and_install(int id, const DownloadEvents& on_event);

  private:
    Settings settings_;
    std::mutex mutex_;  // guards updates_ and next_id_; held only briefly, never with another lock
    std::map<int, Update> updates_;
    int next_id_ = 1;
    std::atomic<bool> installing_{false};
};

}  // namespace shell::updater
