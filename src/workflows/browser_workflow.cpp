// The "Open VELUN" workflow: the admin address from the record's base domain
// (or the settings' without a record), opened without disabling anything.
#include "workflows/browser.hpp"
#include "workflows/manager.hpp"

namespace workflows {

void Manager::handleOpenBrowser() {
    clearLog();
    logInfo("Opening VELUN admin interface...");
    const auto record = cfg();
    const Settings settings = this->settings();
    const bool talkative = settings.verbose;
    const std::string baseDomain = record ? record->BaseURL : settings.baseURL;
    if (record && talkative) logInfo("Using base URL from config: " + baseDomain);
    const std::string address = adminAddress(baseDomain);
    if (talkative) logInfo("Opening URL: " + address);

    tasks_.run([this, address] {
        if (auto opened = openBrowser(address); !opened) {
            logError("Failed to open browser: " + opened.error().message());
            logInfo("Please manually open: " + address);
            showError("Browser Error",
                      "Could not open browser automatically.\n\nPlease manually open:\n" + address);
            return;
        }
        logSuccess("Opened " + address + " in your default browser");
    });
}

}  // namespace workflows
