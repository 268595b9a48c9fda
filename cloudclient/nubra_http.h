/*
 * nubra_http.h - the cloud client's two HTTP exchanges over libcurl: a GET with Basic
 * authentication and a POST of a text body. Certificates are checked, redirects are not followed
 * (credentials go to the URL given and nowhere else), only http and https are spoken, and an
 * answer body larger than NUBRA_HTTP_BODY_MAX aborts the transfer.
 */
#ifndef CLOUDCLIENT_NUBRA_HTTP_H
#define CLOUDCLIENT_NUBRA_HTTP_H

#include <cstddef>
#include <string>

constexpr size_t NUBRA_HTTP_BODY_MAX = 1024 * 1024;
constexpr long NUBRA_HTTP_CONNECT_S = 5;
constexpr long NUBRA_HTTP_LIST_S = 10;
constexpr long NUBRA_HTTP_POST_S = 15;
constexpr const char *NUBRA_HTTP_AGENT = "libcurl-agent/1.0";

/* The certificate authorities of a private cloud (a PEM file), trusted beside the system's for every
 * request of the cloud client from now on; null or "" trusts the system's alone. */
void NubraHttpSetCaFile(const char *path);

/* GET url with Basic authentication userPass ("user:password"): the HTTP status, or 1 when the
 * transfer failed. */
int NubraHttpGet(const char *url, const char *userPass, std::string *body, long totalS = NUBRA_HTTP_LIST_S);
/* POST the body to url: the HTTP status, or -1 when the transfer failed. */
int NubraHttpPost(const char *url, const std::string &request, std::string *body, long totalS = NUBRA_HTTP_POST_S);

#endif /* CLOUDCLIENT_NUBRA_HTTP_H */
