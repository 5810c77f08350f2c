// Every text the smart-HTTP transport shows, in one place so that the wording stays exact.
#pragma once

#include <string_view>

namespace ordane::http_transport::texts {

// Sessions and requests.
inline constexpr std::string_view kStateUnavailable = "Git HTTP state unavailable";
// Returned when the action URL does not parse at all.
inline constexpr std::string_view kInvalidUrl = "invalid Git HTTP URL";
// Returned when the scheme is not http or https, the host is missing, or the URL has a query, a
// fragment or a password.
inline constexpr std::string_view kUnsupportedUrl =
    "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password";
// The action URL text must equal the url of one scope exactly; a parsed match is not enough.
inline constexpr std::string_view kNoScope = "Git HTTP remote has no matching credential scope";
// Returned for a URL whose host is empty.
inline constexpr std::string_view kInvalidUsername = "invalid Git HTTP username";
// Returned when adding the session budget to the current time would pass the clock's maximum.
inline constexpr std::string_view kDeadlineRange = "Git HTTP deadline exceeds the clock range";
// Returned when a later action names a URL text other than the session's first one.
inline constexpr std::string_view kRemoteChanged = "Git HTTP remote changed during an operation";
// Returned when the session deadline has passed before a request or a credential step.
inline constexpr std::string_view kOperationTimedOut = "Git HTTP operation timed out";
// Reported together with GIT_ECERTIFICATE.
inline constexpr std::string_view kCertificateFailed = "Git HTTPS certificate verification failed";
// The client's own timeout for one request, as opposed to the session deadline.
inline constexpr std::string_view kRequestTimedOut = "Git HTTP request timed out";
// The client's error message follows after ": " when the error kind is Other.
inline constexpr std::string_view kRequestFailed = "Git HTTP request failed";
// Reported with GIT_EAUTH for a 401 received after credentials were already asked for once in the
// session.
inline constexpr std::string_view kCredentialsRejected =
    "authentication failed: Git server rejected the supplied credentials";
// Returned when no WWW-Authenticate value of a 401 offers Basic.
inline constexpr std::string_view kNoBasic =
    "Git server did not offer supported HTTP Basic authentication";
// The numeric status is appended, giving for example "Git HTTP server returned status 404".
inline constexpr std::string_view kStatusPrefix = "Git HTTP server returned status ";
inline constexpr std::string_view kContentType =
    "Git server did not return the expected smart HTTP content type";
// A write after the exchange request has gone out.
inline constexpr std::string_view kAlreadySent = "Git HTTP request already sent";
// The wording is fixed: the default max_request_body is 268,435,456 bytes, which is 256 ×
// 1,048,576, but a different limit leaves this text unchanged.
inline constexpr std::string_view kUploadTooLarge = "Git HTTP upload exceeds 256 MiB";
// A read on a stream whose only send attempt failed.
inline constexpr std::string_view kResponseMissing = "Git HTTP response missing";
inline constexpr std::string_view kResponseReadFailed = "Git HTTP response read failed";
// Returned when the running byte count would overflow 64 bits.
inline constexpr std::string_view kResponseTooLarge = "Git HTTP response too large";
// Matches the default max_response_body of 2,147,483,648 bytes (2 × 1,073,741,824); the text does
// not follow a changed limit.
inline constexpr std::string_view kResponseExceeds = "Git HTTP response exceeds 2 GiB";

// The factory: TLS and the CA bundle.
inline constexpr std::string_view kVerifyDisabled =
    "disabling Git HTTPS certificate verification is not supported";
inline constexpr std::string_view kBundleConfig = "invalid Git HTTPS CA bundle configuration";
inline constexpr std::string_view kBundleOpen = "could not open Git HTTPS CA bundle";
inline constexpr std::string_view kBundleInspect = "could not inspect Git HTTPS CA bundle";
inline constexpr std::string_view kBundleRead = "could not read Git HTTPS CA bundle";
inline constexpr std::string_view kBundleNotRegular = "Git HTTPS CA bundle must be a regular file";
// Matches the default max_ca_bundle of 4,194,304 bytes (4 × 1,048,576).
inline constexpr std::string_view kBundleTooLarge = "Git HTTPS CA bundle exceeds 4 MiB";
inline constexpr std::string_view kBundleInvalid = "invalid Git HTTPS CA bundle";
inline constexpr std::string_view kBundleEmpty = "Git HTTPS CA bundle contains no certificates";
inline constexpr std::string_view kTlsClient = "could not initialize the Git TLS client";

// Credential helpers.
inline constexpr std::string_view kHelperNotText = "Git credential helper is not valid text";
// Returned when the current time plus the credential budget would pass the clock's maximum.
inline constexpr std::string_view kCredentialDeadline = "credential deadline unavailable";
inline constexpr std::string_view kHelperTimedOut = "Git credential helper timed out";
inline constexpr std::string_view kInvalidCredentialUsername = "invalid credential username";
inline constexpr std::string_view kUnterminatedQuote = "unterminated Git helper executable quote";
inline constexpr std::string_view kQuoteBoundary =
    "Git helper executable quote must end at an argument boundary";
inline constexpr std::string_view kInvalidExecutable = "invalid Git helper executable";
inline constexpr std::string_view kInvalidQuoting = "invalid quoting in Git credential helper";
inline constexpr std::string_view kEmptyHelper = "empty Git credential helper";
inline constexpr std::string_view kShellRequired =
    "configured Git credential helper requires an installed shell for expansion";
inline constexpr std::string_view kHelperFailed = "Git credential helper failed or timed out";
inline constexpr std::string_view kHelperInvalidOutput = "Git credential helper returned invalid text";
inline constexpr std::string_view kNoCredentials =
    "authentication failed: configure a Git credential helper";

}  // namespace ordane::http_transport::texts
