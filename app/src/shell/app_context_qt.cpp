/*
 * Forwards events to the page through the attached bridge and returns the folders and version
 * given at construction.
 */
#include "shell/app_context_qt.hpp"

#include "shell/bridge.hpp"

namespace shell {

QtAppContext::QtAppContext(std::filesystem::path resource_dir,
                           std::optional<std::filesystem::path> data_dir, std::string version)
    : resource_dir_(std::move(resource_dir)),
      data_dir_(std::move(data_dir)),
      version_(std::move(version)) {}

void QtAppContext::emit(std::string_view event, const std::string& payload_json) {
    // Before attach() the event is dropped; afterwards post_event queues it onto the bridge's
    // thread.
    if (bridge_)
        bridge_->post_event(QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size())),
                            QString::fromStdString(payload_json));
}

}  // namespace shell
