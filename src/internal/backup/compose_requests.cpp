// The Compose file's services and top-level volumes, secrets and configs,
// looked at key by key. A value the environment files or an alias decide is
// listed as asked, with what it says, since it may well ask.
#include "internal/backup/compose_requests.hpp"

#include <array>

#include "internal/backup/compose_yaml.hpp"
#include "internal/common/printable.hpp"

namespace internal::backup {
namespace {

using Kind = YamlNode::Kind;

// A name or path longer than this is cut: a line of the question, not a dump.
constexpr std::size_t kMaxItemBytes = 200;
constexpr std::size_t kMostItemsShown = 20;

std::string shown(std::string_view text) {
    if (text.size() > kMaxItemBytes) return common::printable(text.substr(0, kMaxItemBytes)) + "...";
    return common::printable(text);
}

std::string item(std::string_view what, std::string_view owner) {
    return shown(what) + " (" + shown(owner) + ")";
}

bool isTrue(std::string_view value) {
    static constexpr std::array<std::string_view, 9> kTrue = {"true", "True", "TRUE", "yes", "Yes",
                                                              "YES",  "on",   "On",   "ON"};
    return std::ranges::find(kTrue, value) != kTrue.end();
}

// A value that something else decides: the environment files ("${PRIVILEGED}") or an alias ("*defaults").
bool decidedElsewhere(std::string_view value) {
    return value.find('$') != std::string_view::npos || value.starts_with('*');
}

bool isHostPath(std::string_view source) {
    return source.starts_with('/') || source.starts_with('.') || source.starts_with('~') ||
           source.starts_with('$');
}

// The scalars of a list, or the one scalar written in its place.
std::vector<const YamlNode*> listItems(const YamlNode& node) {
    std::vector<const YamlNode*> items;
    if (node.kind == Kind::Sequence)
        for (const auto& entry : node.sequence) items.push_back(&entry);
    else
        items.push_back(&node);
    return items;
}

std::string scalarAt(const YamlNode& node, std::string_view key) {
    const auto values = node.values(key);
    return values.empty() || values.back()->kind != Kind::Scalar ? std::string() : values.back()->scalar;
}

class Walk {
public:
    explicit Walk(ComposeRequests& requests) : out_(requests) {}

    void service(const std::string& name, const YamlNode& node) {
        if (node.kind != Kind::Mapping) {
            out_.unread.push_back("line " + std::to_string(node.line) + ": the service " + shown(name) +
                                  " is not written as a mapping (" + shown(node.scalar) + ")");
            return;
        }
        const auto images = node.values("image");
        for (const YamlNode* image : images) out_.images.push_back(item(image->scalar, name));
        if (images.empty() && !node.values("build").empty())
            out_.images.push_back(item("built from the backup's files", name));
        for (const YamlNode* value : node.values("privileged"))
            if (isTrue(value->scalar))
                out_.privileged.push_back(shown(name));
            else if (decidedElsewhere(value->scalar))
                out_.privileged.push_back(item("privileged: " + value->scalar, name));
        for (const char* key : {"network_mode", "pid", "ipc", "uts", "userns_mode", "cgroup"})
            for (const YamlNode* value : node.values(key))
                if (value->scalar == "host" || decidedElsewhere(value->scalar))
                    out_.hostNamespaces.push_back(item(std::string(key) + ": " + value->scalar, name));
        for (const YamlNode* list : node.values("cap_add"))
            for (const YamlNode* capability : listItems(*list))
                out_.capabilities.push_back(item(capability->scalar, name));
        for (const YamlNode* list : node.values("devices"))
            for (const YamlNode* device : listItems(*list))
                out_.devices.push_back(
                    item(device->kind == Kind::Mapping ? scalarAt(*device, "source") : device->scalar, name));
        for (const YamlNode* list : node.values("security_opt"))
            for (const YamlNode* option : listItems(*list))
                out_.securityOptions.push_back(item(option->scalar, name));
        for (const YamlNode* list : node.values("volumes"))
            for (const YamlNode* volume : listItems(*list)) mount(*volume, name);
        for (const YamlNode* base : node.values("extends"))
            out_.unread.push_back(
                "line " + std::to_string(base->line) + ": the service " + shown(name) + " extends another (" +
                shown(base->kind == Kind::Scalar ? base->scalar : scalarAt(*base, "service")) +
                "), whose settings are not shown");
    }

    void topLevel(const YamlNode& root) {
        for (const YamlNode* included : root.values("include"))
            out_.unread.push_back("line " + std::to_string(included->line) +
                                  ": it includes other Compose files, which are not shown");
        for (const YamlNode* volumes : root.values("volumes"))
            for (const auto& [name, volume] : volumes->mapping)
                for (const YamlNode* options : volume.values("driver_opts"))
                    if (const std::string device = scalarAt(*options, "device"); !device.empty())
                        out_.hostPaths.push_back(item(device, "volume " + name));
        for (const char* kind : {"secrets", "configs"})
            for (const YamlNode* entries : root.values(kind))
                for (const auto& [name, entry] : entries->mapping)
                    if (const std::string file = scalarAt(entry, "file"); !file.empty())
                        out_.hostPaths.push_back(item(file, std::string(kind) + " " + name));
    }

private:
    // A service's volume: the short form "source:target[:mode]", or the long one with a type.
    void mount(const YamlNode& volume, const std::string& service) {
        if (volume.kind == Kind::Scalar) {
            const std::string source = volume.scalar.substr(0, volume.scalar.find(':'));
            if (isHostPath(source) || decidedElsewhere(source))
                out_.hostPaths.push_back(item(source, service));
            return;
        }
        const std::string type = scalarAt(volume, "type");
        const std::string source = scalarAt(volume, "source");
        if (type == "bind" || decidedElsewhere(type) || (type.empty() && isHostPath(source)))
            out_.hostPaths.push_back(item(source, service));
    }

    ComposeRequests& out_;
};

void appendList(std::string& text, const char* heading, const std::vector<std::string>& items) {
    text += heading;
    if (items.empty()) {
        text += ": none\n";
        return;
    }
    text += ":\n";
    for (std::size_t i = 0; i < items.size() && i < kMostItemsShown; ++i) text += "  " + items[i] + "\n";
    if (items.size() > kMostItemsShown)
        text += "  ... and " + std::to_string(items.size() - kMostItemsShown) + " more\n";
}

}  // namespace

ComposeRequests composeRequests(std::string_view composeText) {
    ComposeRequests requests;
    auto document = readComposeYaml(composeText);
    if (!document) {
        requests.unread.push_back("the file cannot be read: " + shown(document.error().message()));
        return requests;
    }
    requests.unread = std::move(document->unread);
    const YamlNode& root = document->root;
    Walk walk(requests);
    const auto services = root.values("services");
    if (root.kind != Kind::Mapping || services.empty())
        requests.unread.push_back("the file lists no services");
    for (const YamlNode* listed : services)
        for (const auto& [name, service] : listed->mapping) walk.service(name, service);
    walk.topLevel(root);
    return requests;
}

std::string composeRequestsText(const ComposeRequests& requests) {
    std::string text;
    appendList(text, "Images", requests.images);
    appendList(text, "Privileged services", requests.privileged);
    appendList(text, "Host paths mounted", requests.hostPaths);
    appendList(text, "Host network, process and other namespaces", requests.hostNamespaces);
    appendList(text, "Host devices", requests.devices);
    appendList(text, "Added capabilities", requests.capabilities);
    appendList(text, "Security options", requests.securityOptions);
    if (!requests.unread.empty()) appendList(text, "Not read (look at the file itself)", requests.unread);
    return text;
}

}  // namespace internal::backup
