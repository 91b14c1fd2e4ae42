/*
 * Checks the path from loose text to a joinable meeting. LinkDetector finds web links in prose,
 * AgendaCall::unwrap opens a redirect wrapper, serviceFor names the service a link belongs to, and
 * detect combines such steps over several texts. Most tests are tables run in a loop, with the
 * input or a case name printed on failure, so one bad row does not hide the rows after it. The
 * tests share no state and need no network, since links are only read as text.
 */
#include <TarnwickKit/Calendar/MeetingLink.h>
#include <TarnwickKit/Calendar/MeetingLinkDetector.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Service = AgendaCall::Service;

TEST(MeetingLinkService, ClassifiesPublishedJoinLinksAndRejectsLookAlikes)
{
    struct Case
    {
        const char *url;
        // Holds nullopt where the link must be turned down, which makes a rejection as exact an
        // expectation as a match.
        std::optional<Service> service;
    };
    const Case cases[] = {
        { "https://zoom.us/j/1234567890?pwd=abc", Service::zoom },
        { "https://acme.zoom.us/J/1234567890", Service::zoom },
        { "https://zoomgov.com/my/room", Service::zoom },
        { "https://us02web.zoom.us/w/99", Service::zoom },
        { "HTTPS://ZOOM.US/s/1", Service::zoom },
        { "https://zoom.us/", std::nullopt },
        { "https://zoom.us/pricing", std::nullopt },
        { "https://notzoom.us/j/1", std::nullopt },
        { "https://zoom.us.evil.example/j/1", std::nullopt },
        { "zoommtg://zoom.us/join?confno=1", Service::zoom },
        { "zoomus://anything", Service::zoom },
        { "https://meet.google.com/abc-defg-hij", Service::googleMeet },
        { "https://meet.google.com/", std::nullopt },
        { "https://www.meet.google.com/abc", std::nullopt },
        { "https://teams.microsoft.com/l/meetup-join/19%3ameeting", Service::teams },
        { "https://teams.live.com/meet/9312", Service::teams },
        { "https://gov.teams.microsoft.com/l/meetup-join/1", Service::teams },
        { "https://teams.microsoft.com/MeetingOptions/?id=1", std::nullopt },
        { "https://teams.microsoft.com", std::nullopt },
        { "msteams:/l/meetup-join/19", Service::teams },
        { "https://acme.webex.com/meet/jane", Service::webex },
        { "https://help.webex.com/article/1", std::nullopt },
        { "https://webex.com", std::nullopt },
        { "webex://meet?sip=1", Service::webex },
        { "https://facetime.apple.com/join#v=1&p=abc", Service::faceTime },
        { "https://facetime.apple.com/", std::nullopt },
        { "facetime://jane@example.com", Service::faceTime },
        { "FaceTime-Audio:+15551234", Service::faceTime },
        { "ftp://zoom.us/j/1", std::nullopt },
        { "mailto:jane@zoom.us", std::nullopt },
        { "zoom.us/j/1", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgendaCall::serviceFor(c.url), c.service) << c.url;
}

// Anything that cannot be opened comes back unchanged, never empty: an ordinary link, a wrapper
// without its parameter, or one whose parameter is not a link once decoded, as with bad%20link.
// The path and the parameter name are case-sensitive, so /URL and ?URL= stay closed.
TEST(MeetingLinkUnwrap, OpensOneLevelOfKnownWrappers)
{
    struct Case
    {
        const char *url;
        const char *unwrapped;
    };
    const Case cases[] = {
        { "https://www.google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F123&sa=D",
            "https://zoom.us/j/123" },
        { "https://google.com/url?sa=D&q=https://meet.google.com/abc",
            "https://meet.google.com/abc" },
        { "https://www.google.com/search?q=https%3A%2F%2Fzoom.us%2Fj%2F123",
            "https://www.google.com/search?q=https%3A%2F%2Fzoom.us%2Fj%2F123" },
        { "https://www.google.com/URL?q=https://zoom.us/j/1",
            "https://www.google.com/URL?q=https://zoom.us/j/1" },
        { "https://eur01.safelinks.protection.outlook.com/"
          "?url=https%3A%2F%2Fteams.microsoft.com%2Fl%2Fmeetup-join%2F1&data=x",
            "https://teams.microsoft.com/l/meetup-join/1" },
        { "https://nam.safelinks.protection.outlook.com/?data=x",
            "https://nam.safelinks.protection.outlook.com/?data=x" },
        { "https://nam.safelinks.protection.outlook.com/?URL=https://zoom.us/j/1",
            "https://nam.safelinks.protection.outlook.com/?URL=https://zoom.us/j/1" },
        { "https://nam.safelinks.protection.outlook.com/?url=bad%20link",
            "https://nam.safelinks.protection.outlook.com/?url=bad%20link" },
        { "https://nam.safelinks.protection.outlook.com/"
          "?url=https%3A%2F%2Fwww.google.com%2Furl%3Fq%3Dhttps%3A%2F%2Fzoom.us%2Fj%2F1",
            "https://www.google.com/url?q=https://zoom.us/j/1" },
        { "mailto:someone", "mailto:someone" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgendaCall::unwrap(c.url), c.unwrapped) << c.url;
}

// Texts are searched in the order given, and within a text from left to right, until a link has a
// service. The call carries the unwrapped address, not the one that stood in the text.
TEST(MeetingLinkDetect, FindsTheFirstMeetingLinkAcrossTheTexts)
{
    struct Case
    {
        const char *name;
        // An absent text is nullopt and is skipped just like an empty one, so callers can pass
        // optional fields as they are. The order sets the priority.
        std::vector<std::optional<std::string>> texts;
        std::optional<AgendaCall> call;
    };
    const Case cases[] = {
        { "the URL field wins over the notes",
            { "https://zoom.us/j/1", "Room 4",
                "Join: https://teams.microsoft.com/l/meetup-join/2" },
            AgendaCall { Service::zoom, "https://zoom.us/j/1" } },
        { "a help link before the meeting link is passed over",
            { std::nullopt, std::nullopt,
                "Help: https://help.webex.com/x\nJoin (https://acme.webex.com/meet/jane)." },
            AgendaCall { Service::webex, "https://acme.webex.com/meet/jane" } },
        { "a wrapped link is found through its wrapper",
            { std::nullopt,
                "<https://www.google.com/url?q=https%3A%2F%2Fmeet.google.com%2Fabc-defg>",
                std::nullopt },
            AgendaCall { Service::googleMeet, "https://meet.google.com/abc-defg" } },
        { "a safe link without its parameter is skipped for the next link",
            { "https://eur01.safelinks.protection.outlook.com/?data=1 then "
              "https://zoom.us/my/jane" },
            AgendaCall { Service::zoom, "https://zoom.us/my/jane" } },
        { "a wrapper inside a wrapper stays wrapped",
            { "https://nam.safelinks.protection.outlook.com/"
              "?url=https%3A%2F%2Fwww.google.com%2Furl%3Fq%3Dhttps%3A%2F%2Fzoom.us%2Fj%2F1" },
            std::nullopt },
        { "a bare host with a path is a web link", { "Dial in at zoom.us/j/42, thanks" },
            AgendaCall { Service::zoom, "http://zoom.us/j/42" } },
        { "no texts", {}, std::nullopt },
        { "only absent and empty texts", { std::nullopt, "", std::nullopt }, std::nullopt },
        { "links of no service", { "https://example.com/j/1 mailto:a@zoom.us ftp://zoom.us/j/1" },
            std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgendaCall::detect(c.texts), c.call) << c.name;
}

TEST(MeetingLinkServiceNames, RawValuesTitlesAndSymbols)
{
    // The loop below checks only what allServices lists, so the count guards against a service
    // missing from that list.
    EXPECT_EQ(AgendaCall::allServices.size(), 5u);
    for (const Service service : AgendaCall::allServices)
        EXPECT_EQ(agendaCallServiceFromString(toString(service)), service);
    // Reading a service back is exact: the capitalised display form is not a raw value.
    EXPECT_EQ(agendaCallServiceFromString("Zoom"), std::nullopt);
    EXPECT_EQ(title(Service::teams), "Microsoft Teams");
    EXPECT_EQ(title(Service::googleMeet), "Google Meet");
    EXPECT_EQ(symbolName(Service::faceTime), "video.fill");
    EXPECT_EQ(symbolName(Service::zoom), "video");
}

// A closing bracket belongs to the link only when its opening one does too: x_(y) keeps its own
// pair, while the outer bracket and the full stop are left out.
TEST(MeetingLinkDetector, LinksStopAtProsePunctuationAndBrackets)
{
    const auto links = LinkDetector::links(
        "See (https://a.example/x_(y)). Or www.b.example, and \"https://c.example/?q=1\"!");
    // Stops the test here if the count is wrong, since the lines below index into the result.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].url, "https://a.example/x_(y)");
    EXPECT_EQ(links[1].url, "http://www.b.example");
    EXPECT_EQ(links[2].url, "https://c.example/?q=1");
    // The offset points at the link itself, past the five characters of "See (".
    EXPECT_EQ(links[0].offset, 5u);
    // A dot between characters does not make a link, so room numbers, file names and decimals stay
    // plain text.
    EXPECT_TRUE(LinkDetector::links("Room 4.B, notes.txt and 10.5 km").empty());
}

} // namespace
} // namespace tarnwick
