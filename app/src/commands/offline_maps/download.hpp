#pragma once
// Downloads of regions and the catalogue refresh.

#include <filesystem>
#include <string>

#include "commands/offline_maps/state.hpp"
#include "net/http.hpp"
#include "support/result.hpp"

namespace commands::offline_maps {

namespace http = ::net::http;

// Why a download or the catalogue refresh stopped, with what the text names;
// display_text gives the text.
struct DownloadFailure {
    enum class Kind {
        NotInCatalog,  // region
        AlreadyDownloading,
        BeingImported,
        FolderNotCreated,  // detail: the system's text
        ClientNotReady,    // detail: the client's text
        NoServerAddresses,
        MapStatus,      // status
        CatalogStatus,  // status
        Network,        // network; kept: the partial file stays for resuming
        CatalogBody,    // network: its text as the client gave it, a time-out as Network
        WriteFailed,    // detail: the system's text
        Stopped,
        RefreshStopped,
        DigestUnreadable,  // detail: the reader's message, whole
        Damaged,
        Undrawable,  // detail: the reason, whole (undrawable_tiles)
        NotSaved,    // detail: the system's text
        CatalogUnexpected,
        CatalogNotSaved,  // detail: the writer's message
    };

    Kind kind = Kind::Stopped;
    std::string region;
    long status = 0;
    http::Failure network;
    bool kept = false;
    std::string detail;
};

// The Russian text the page shows for a failure.
std::string display_text(const DownloadFailure& failure);

// Commands.
support::Result<MapsState, DownloadFailure> maps_download(Maps& maps, const std::string& id);
support::Result<MapsState, DownloadFailure> maps_refresh_catalog(Maps& maps);

// Checks the partial file against the row's digest and moves it into place.
support::Result<void, DownloadFailure> install_part(Maps& maps, const CatalogRegion& row,
                                                    const std::filesystem::path& part);

}  // namespace commands::offline_maps
