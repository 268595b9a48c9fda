// Camera alarms through the SDK's public functions, as the application uses them: the camera-sim
// program posts one Notify per alarm topic and then the malformed ones after each subscription;
// VOLDEX_Login, VOLDEX_SetAlarmMessCallBack, VOLDEX_BindAlarmEvent and VOLDEX_UnbindAlarmEvent.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <mutex>
#include <vector>

#include "VoldexNetSDK.h"
#include "camera_events.h"
#include "sdk_ctx.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;

// Runs one whole alarm round trip against a camera simulator in a separate process: initialise,
// register the callback, log in, bind, count the alarms, unbind, log out. The SDK calls
// Received::On, which stores user and type under a mutex and wakes the test blocked in Wait. The
// record is one object per process, because the C-style callback carries no context pointer. The
// callback is registered before the bind, since the simulator starts notifying 200 ms after a
// subscription.
struct Received {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, uint16_t>> alarms; // user, type

    static Received &Get()
    {
        // Allocated once and not deleted, so a callback that arrives late, even during process
        // exit, still finds a live mutex and vector.
        static Received *r = new Received;
        return *r;
    }
    static void On(int32_t user, uint32_t, void *info, uint32_t length)
    {
        // A record of another size is not counted, so a layout mismatch shows up as a time-out in
        // Wait.
        if (length != sizeof(tagVOLDEXAlarmInfo))
            return;
        Received &r = Get();
        std::lock_guard<std::mutex> g(r.mu);
        r.alarms.emplace_back(user, static_cast<const tagVOLDEXAlarmInfo *>(info)->usAlarmType);
        r.cv.notify_all();
    }
    bool Wait(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, timeout, [&] { return alarms.size() >= n; });
    }
};

TEST(CameraAlarmsPublic, BoundCameraDeliversEveryTopicOfItsTable)
{
    sim::SimProcess camera;
    ASSERT_TRUE(camera.Start(VOLDEX_CAMERA_SIM, {"--port", "0", "--rtsp-port", "0", "--user", "admin", "--password",
                                                 "cam-pass1", "--notify-on-subscribe", "--notify-delay-ms", "200"}));
    ASSERT_EQ(1, VOLDEX_Init());
    ASSERT_EQ(1, VOLDEX_SetAlarmMessCallBack(Received::On));
    tagVOLDEXDeviceInfo info{};
    const int32_t user = VOLDEX_Login("127.0.0.1", static_cast<uint16_t>(camera.Port()), "admin", "cam-pass1", &info);
    ASSERT_GT(user, 100000000) << VOLDEX_GetLastError();

    ASSERT_EQ(1, VOLDEX_BindAlarmEvent(user)) << VOLDEX_GetLastError();
    const size_t topics = camsim::EventTopics().size();
    Received &r = Received::Get();
    ASSERT_TRUE(r.Wait(topics, 20s)) << "one alarm per topic";
    std::this_thread::sleep_for(500ms); // the malformed ones follow and raise nothing
    {
        std::lock_guard<std::mutex> g(r.mu);
        // Wait is satisfied by topics or more, so this exact count after the pause is what catches
        // an extra alarm.
        EXPECT_EQ(topics, r.alarms.size());
        size_t typed = 0;
        for (const auto &[who, type] : r.alarms) {
            EXPECT_EQ(user, who);
            typed += type != 0 ? 1 : 0;
        }
        // Of the 24 topics in the table seven map to type 0 (two fan, CPU, memory, reboot,
        // configuration and storage-will-fill topics), which leaves 17.
        EXPECT_EQ(17u, typed) << "the topics whose code has an alarm type";
    }
    EXPECT_EQ(1, VOLDEX_UnbindAlarmEvent(user));
    EXPECT_EQ(1, VOLDEX_Logout(user));
    SDK_CtxResetForTest();
    camera.Stop();
}

} // namespace
