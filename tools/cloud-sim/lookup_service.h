// lookup_service.h - the cloud lookup service of the device SDK.
//
//   POST /v3/s      DDNS lookup. Body {"t":"GetDevInfo","n":<URL-encoded name>,"u":<user>,
//                   "p":md5(<word> + n)}; reply {"result":0,"data":{"pl","lp","np","ip","li","sn"}},
//                   "result" 23 for an unknown name, 5 for a refused request (bad user or digest).
//   GET  /m/<name>  account lookup with Basic credentials of an account (its clear password or the
//                   MD5 digest of it); reply {"pl","lp","np","ip","li","du","dp","sn","sip","os"},
//                   "du" being the device user a share granted when the account sees the device
//                   through a share;
//                   401 for wrong credentials, 404 for an unknown name or a device bound to
//                   another account that shares nothing with this one.
#ifndef CLOUD_SIM_LOOKUP_SERVICE_H
#define CLOUD_SIM_LOOKUP_SERVICE_H

#include <string>

#include <httplib.h>

#include "sim_common.h"
#include "sim_state.h"

namespace cloudsim {

struct LookupOptions {
    std::string ddnsUser;
    std::string ddnsWord;
};

void InstallLookupService(httplib::Server &server, SimContext &ctx, CloudState &state, const LookupOptions &options);

} // namespace cloudsim

#endif // CLOUD_SIM_LOOKUP_SERVICE_H
