// Following a link on the page a web view shows: the page's HTML is read with libxml2's HTML
// reader (as forgiving as a browser), its anchors compared by text or address.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <string>

#include "kestrova/platform/automation/Actions.h"
#include "kestrova/platform/foundation/RunLoop.h"
#include "kestrova/platform/webkit/WKWebView.h"

namespace kestrova::platform::automation {

namespace {

// The text has its white space collapsed; the address stays as the page writes it, possibly
// relative.
struct Link {
    std::string text;
    std::string href;
};

// A run of white space is only remembered, and written as one space before the next other
// character. Leading and trailing runs therefore vanish: "  Log \n in " becomes "Log in".
std::string collapsed(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Goes through siblings in a loop and children by recursion, which gives the links in page order.
// Anchors without an href are left out.
void collectLinks(xmlNode* node, std::vector<Link>& out) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST "a") == 0) {
            if (xmlChar* href = xmlGetProp(n, BAD_CAST "href")) {
                Link link;
                link.href = reinterpret_cast<const char*>(href);
                xmlFree(href);
                // Takes in the text of nested elements, so a bold "Log" followed by " in" reads
                // "Log in". Both strings are copies libxml2 hands over, hence the xmlFree calls.
                if (xmlChar* text = xmlNodeGetContent(n)) {
                    link.text = collapsed(reinterpret_cast<const char*>(text));
                    xmlFree(text);
                }
                out.push_back(std::move(link));
            }
        }
        collectLinks(n->children, out);
    }
}

std::vector<Link> linksIn(const std::string& html) {
    std::vector<Link> links;
    if (html.empty()) return links;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return links;
    // A document without a root element gives no links. The links own their strings, so the
    // document can be freed next.
    collectLinks(xmlDocGetRootElement(doc), links);
    xmlFreeDoc(doc);
    return links;
}

}  // namespace

ActionResult followLink(WKWebView& webView, const std::string& textOrAddress) {
    ActionResult result;
    const auto links = linksIn(webView.pageContent());
    for (const auto& link : links) {
        // The first link that matches either way is followed, so an earlier address match wins
        // over a later text match. The wanted text is not collapsed here: the caller passes it
        // with single spaces.
        if (link.text != textOrAddress && link.href != textOrAddress) continue;
        const auto page = webView.url();
        // A relative address needs the page's own; without a page it has to be complete in itself.
        auto url = page ? page->resolve(link.href) : URL::make(link.href);
        if (!url) {
            result.message =
                "the link \"" + textOrAddress + "\" goes to no valid address (" + link.href + ")";
            return result;
        }
        // The customer's tap on the link: an event of the main run loop.
        RunLoop::main().perform(
            [&] { webView.navigate(*url, true, WKNavigationType::linkActivated); });
        // Says that the navigation was started; how the load ends is not looked at.
        result.done = true;
        return result;
    }
    result.message = "the page has no link \"" + textOrAddress + "\" among " +
                     std::to_string(links.size()) + " links";
    return result;
}

}  // namespace kestrova::platform::automation
