// rest_service.h - the cloud account service of the application.
//
//   POST /v2/s         one JSON object; "t" names the operation: "Register" (sign-up with "cf"
//                      "true"; with "cf" "false": sign-in, new password "np", device bind "sn"+"n2",
//                      rename "sn"+"n"+"n2", unbind "sn"+"n" "", profile change "nu"/"m"/"e"),
//                      "Vertify" (send a code with "c" "", check it otherwise), "Reset",
//                      "ShareSet", "ShareCancel", "ShareModify", "MobileInfo", "AlarmSet",
//                      "CreateQRCode", "ShareSetAPP", "DeleteQRCode".
//   POST /v2/nettest   "t" "nettest": starts a network test of a device.
//   GET  /v2/m[/<cloud name>], /v2/p[/<cloud name>], /v2/netdelay[/<serial>], /v2/nettest[/<test id>]
//                      with Basic credentials (user name and password digest).
// Every answer is HTTP 200 with {"result", "description", "data"}. Signed operations carry "u" and
// "p" (the password digest); a wrong pair gives 16. Sign-up, "Reset" and a new mobile or e-mail
// need a code that "Vertify" checked for that contact within 10 minutes, and use it up.
#ifndef CLOUD_SIM_REST_SERVICE_H
#define CLOUD_SIM_REST_SERVICE_H

#include <httplib.h>

#include "sim_common.h"
#include "sim_state.h"

namespace cloudsim {

void InstallRestService(httplib::Server &server, SimContext &ctx, CloudState &state);

} // namespace cloudsim

#endif // CLOUD_SIM_REST_SERVICE_H
