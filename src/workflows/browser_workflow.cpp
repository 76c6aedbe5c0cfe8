// The "Open VELUN" workflow: the admin address from the record's base domain,
// opened without disabling anything.
#include "workflows/browser_workflow.hpp"

#include "workflows/browser.hpp"

namespace workflows {

void Manager::handleOpenBrowser() {
    clearLog();
    logInfo("Opening VELUN admin interface...");
    // Nothing installed, nothing answers at the address: opening it would only show an error page.
    const auto record = requireInstalled("VELUN is not installed, so there is no admin interface to open.");
    if (!record) return finish(std::unexpected(record.error()));
    const bool talkative = settings().verbose;
    const std::string baseDomain = record->BaseURL;
    if (talkative) logInfo("Using base URL from config: " + baseDomain);
    const std::string address = adminAddress(baseDomain);
    if (talkative) logInfo("Opening URL: " + address);

    tasks_.run([this, address] { finish(BrowserWorkflow(*this, address).execute()); });
}

void Manager::handleOpenAddress(const std::string& address) {
    clearLog();
    logInfo("Opening " + address + "...");
    tasks_.run([this, address] { finish(BrowserWorkflow(*this, address).execute()); });
}

BrowserWorkflow::BrowserWorkflow(Manager& manager, std::string address)
    : Workflow(manager), address_(std::move(address)) {}

Result<void> BrowserWorkflow::execute() {
    if (auto opened = openBrowser(address_); !opened) {
        manager_.logError("Failed to open browser: " + opened.error().message());
        manager_.logInfo("Please manually open: " + address_);
        manager_.showError("Browser Error",
                           "Could not open browser automatically.\n\nPlease manually open:\n" + address_);
        return opened;
    }
    manager_.logSuccess("Opened " + address_ + " in your default browser");
    return {};
}

}  // namespace workflows
