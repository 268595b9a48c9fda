// test_routes.h - the routes only tests use.
//
//   POST /sim/knobs     the fault knobs as the body ("--result 5 --omit np"; double quotes keep
//                       blanks in a value; an empty body clears them): 200, or 400 with the error
//   GET  /sim/requests  every request of the services so far, in order: a JSON list of
//                       {"method", "path" (as sent), "authorization", "body" (parsed JSON)}
//   GET  /sim/code?to=<mobile or e-mail>   {"code": the last code sent there}, 404 when none
//   POST /sim/clock     moves the service's clock on by the body's number of seconds
#ifndef CLOUD_SIM_TEST_ROUTES_H
#define CLOUD_SIM_TEST_ROUTES_H

#include <httplib.h>

#include "sim_common.h"
#include "sim_state.h"

namespace cloudsim {

void InstallTestRoutes(httplib::Server &server, SimContext &ctx, CloudState &state);

} // namespace cloudsim

#endif // CLOUD_SIM_TEST_ROUTES_H
