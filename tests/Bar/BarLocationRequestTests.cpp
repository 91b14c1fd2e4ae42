/*
 * Drives BarLocationRequest against a fake location service, checking what a request does for each
 * authorization status and when subscribers are told. The fixture shares one fake with the request
 * through the factory, so a test changes the fake's status and then fires its delegate or calls
 * refresh. Opened settings panels and published changes are recorded in the fixture, and make must
 * run before a test touches the request.
 */
#include <TarnwickBar/App/BarLocationRequest.h>

#include <Support/FakeLocation.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Status = LocationAuthorization;

struct LocationRequestTest : testing::Test
{
    BarLocationRequest &make(Status status)
    {
        location->status = status;
        request = std::make_unique<BarLocationRequest>(BarLocationRequest::Setup {
            test::FakeLocation::factory(location),
            [this](DesktopSettingsPanel panel) { opened.push_back(panel); } });
        // Subscribing comes after the request is built, so the count covers only what is published
        // from then on.
        subscription = request->subscribe([this](Status) { ++published; });
        return *request;
    }

    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    std::unique_ptr<BarLocationRequest> request;
    std::vector<DesktopSettingsPanel> opened;
    int published = 0;
    // Declared last, so it is destroyed first, while the request and the counter its callback
    // writes still exist.
    Subscription subscription;
};

TEST_F(LocationRequestTest, RequestAsksOpensSettingsOrDoesNothingByStatus)
{
    struct Case
    {
        Status status;
        int asked;
        bool opensSettings;
    };
    const std::vector<Case> cases {
        { Status::notDetermined, 1, false },
        { Status::denied, 0, true },
        { Status::restricted, 0, false },
        { Status::authorizedAlways, 0, false },
        { Status::authorizedWhenInUse, 0, false },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(static_cast<int>(entry.status));
        // A fresh fake for each row keeps one row's authorization requests out of the next row's
        // count; it must be in place before make hands it to the factory.
        location = std::make_shared<test::FakeLocation>();
        opened.clear();
        make(entry.status).request();

        EXPECT_EQ(location->authorizationRequests, entry.asked);
        EXPECT_EQ(opened, entry.opensSettings ? std::vector { DesktopSettingsPanel::location }
                                              : std::vector<DesktopSettingsPanel> {});
        EXPECT_EQ(request->status(), entry.status);
    }
}

TEST_F(LocationRequestTest, TheAnswerIsPublishedAndEndsTheRequest)
{
    make(Status::notDetermined).request();
    ASSERT_TRUE(request->isAsking());

    // The status is still notDetermined here: the callback is published, but it is no answer, so
    // the request goes on asking.
    location->delegate.didChangeAuthorization();
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(request->isAsking());

    // The callback carries no status, so the fake must hold the new one before it fires.
    location->status = Status::authorizedWhenInUse;
    location->delegate.didChangeAuthorization();
    EXPECT_EQ(published, 2);
    EXPECT_EQ(request->status(), Status::authorizedWhenInUse);
    EXPECT_FALSE(request->isAsking());
    EXPECT_EQ(location->managersAlive, 0);
}

TEST_F(LocationRequestTest, RefreshPublishesOnlyAChange)
{
    make(Status::notDetermined);

    // The fake still reports the status the request was made with, so there is nothing to publish.
    request->refresh();
    EXPECT_EQ(published, 0);

    location->status = Status::denied;
    request->refresh();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(request->status(), Status::denied);
    EXPECT_EQ(location->managersAlive, 0);
}

} // namespace
} // namespace tarnwick
