/*
 * Forwards the push registration to PLHttpApi with empty handlers, so neither its success nor its
 * failure is reported back.
 */
#include "account/PLAccountCloudLayer.h"

#include "account/PLHttpApi.h"

void PLAccountCloudLayer::setMobileInfo(const PLMobileInfoRequest &request)
{
    PLHttpApi::setMobileInfoWithMobileId(request.mobileId, request.hostName, request.account, request.password,
                                         request.noDisturbFlag, request.longLinkFlag, {}, {});
}
