// The libcurl transport.
#include "datatransfer/internet/DataTransferInternetCurl.h"

#include <curl/curl.h>
#include <json/json.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <utility>

#include <cctype>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/threads/RequestScope.h"
#include "datatransfer/internet/RequestLog.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace datatransfer::internet {

namespace lvl = common::log::level;

namespace {

// Performs one HTTP or HTTPS request with libcurl, described by a JSON text and optional input
// containers for a body and an image. The address and proxy are checked before a handle is made;
// then the options are set, the transfer runs, and the body and a small JSON text are handed out.
// Two callbacks work during the transfer: one gathers the body up to a limit, the other fills the
// TLS trust store. Outputs belong to the calling thread and last until its next request, so
// threads do not disturb each other.
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kUploadImage = 112;
// Counts when "follow_location" turns redirects on; one more than this makes the transfer fail.
constexpr long kMaxRedirects = 5;

// True when a proxy text has a path after its host ("socks5h://localhost/
// run/proxy.sock" is the socket of that name); a trailing "/" is none.
bool ProxyNamesAPath(const std::string& proxy) {
  const size_t scheme = proxy.find("://");
  const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = proxy.find('/', host);
  return slash != std::string::npos && proxy.find_first_not_of('/', slash) != std::string::npos;
}

// The outputs of the calling thread's last request.
struct ThreadOutput {
  common::container::RclHolder holder;
  std::string text;
};
// One instance per thread, made on first use and destroyed with the thread; pointers handed out
// from it do not outlive the thread.
ThreadOutput& Output() {
  thread_local ThreadOutput output;
  return output;
}

bool StartsWithScheme(const std::string& url, const char* prefix) {
  const std::string p = prefix;
  if (url.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
  return true;
}

// Other schemes, such as file, are refused here, as is an empty address.
bool WebAddress(const std::string& url, bool httpsOnly) {
  return StartsWithScheme(url, "https://") || (!httpsOnly && StartsWithScheme(url, "http://"));
}

// An integer parameter: an integer, or a real with an integral value, within
// the 32-bit signed range; booleans and texts are not.
bool IntParameter(const Json::Value& root, const char* key, long& value) {
  // 5 and 5.0 are taken, 5.5 and "5" are not. On false the caller's value stays as it was, so
  // callers must look at the result before using it.
  const Json::Value& v = root[key];
  if (!v.isInt()) return false;
  const Json::Int64 n = v.asInt64();
  if (n < INT_MIN || n > INT_MAX) return false;
  value = static_cast<long>(n);
  return true;
}

// A missing member and one of another type both read as empty, which callers treat as not given.
std::string TextParameter(const Json::Value& root, const char* key) {
  const Json::Value& v = root[key];
  return v.isString() ? v.asString() : std::string();
}

// The body never grows beyond limit, which Write relies on for its subtraction; without a
// "max_size" the limit is the largest size_t.
struct Sink {
  std::string body;
  size_t limit = SIZE_MAX;
  bool tooLong = false;
};

// libcurl calls this for each piece of the body and ends the transfer with an error when the
// return value differs from the size it passed.
size_t Write(char* data, size_t size, size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const size_t n = size * count;
  // Compares with the room left, because adding the sizes could overflow. With a limit of 10 and 8
  // bytes stored, a piece of 3 is refused whole, since 3 is more than 2.
  if (n > sink.limit - sink.body.size()) {
    sink.tooLong = true;
    return 0;  // stops the transfer
  }
  sink.body.append(data, n);
  return n;
}

// With revocation lists in the store, the server certificate's issuer's list
// is checked; a server whose issuer has no list here is still accepted.
int AcceptMissingCrl(int ok, X509_STORE_CTX* context) {
  if (ok == 0 && X509_STORE_CTX_get_error(context) == X509_V_ERR_UNABLE_TO_GET_CRL) {
    // Returning 1 alone would leave the error in the context, and it would still show as the
    // result of the verification.
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  return ok;
}

// Called by libcurl while it sets up a TLS connection, before the handshake; user is the request's
// list of PEM texts. A result other than CURLE_OK makes the transfer fail.
CURLcode TlsContext(CURL*, void* sslContext, void* user) {
  common::log::function_scope fs("sslctx_function()", lvl::Debug);
  common::log::function_scope_guard guard(fs);
  SSL_CTX* ctx = static_cast<SSL_CTX*>(sslContext);
  const auto* pems = static_cast<const std::vector<std::string>*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  if (store == nullptr) {
    fs.log(lvl::Debug, "no cert store");
    return CURLE_ABORTED_BY_CALLBACK;
  }
  // The system's trusted authorities first (SSL_CERT_FILE and SSL_CERT_DIR
  // are honoured), then the request's own.
  SSL_CTX_set_default_verify_paths(ctx);
  if (pems == nullptr || pems->empty()) return CURLE_OK;
  size_t read = 0, crls = 0;
  for (const std::string& pem : *pems) {
    // The BIO reads the text in place, so pem must stay alive until BIO_free.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
      fs.log(lvl::Debug, "no BIO");
      break;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    if (infos == nullptr || sk_X509_INFO_num(infos) == 0) {
      fs.log(lvl::Debug, "no info");
      if (infos != nullptr) sk_X509_INFO_free(infos);
      BIO_free(bio);
      // The first text that cannot be read ends the loop; certificates from the texts before it
      // stay in the store.
      break;
    }
    // One text may hold several certificates and revocation lists, so each entry is looked at for
    // both.
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 == nullptr && info->crl == nullptr) fs.log(lvl::Debug, "no info value");
      if (info->x509 != nullptr) fs.log(lvl::Debug, "add x509 cert done: {}", X509_STORE_add_cert(store, info->x509));
      if (info->crl != nullptr) {
        const int added = X509_STORE_add_crl(store, info->crl);
        fs.log(lvl::Debug, "add crl cert done: {}", added);
        if (added == 1) ++crls;
      }
    }
    // Frees the entries with their certificates and lists; the store holds its own references to
    // those it took.
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(bio);
    ++read;
  }
  // Fails when the request brought texts but not even the first could be read, rather than going
  // on with the system's authorities alone.
  if (read == 0) return CURLE_ABORTED_BY_CALLBACK;
  // The check is switched on when at least one list was added. The verify mode is passed back
  // unchanged, so that a request with "ssl_verifypeer" 0 keeps its setting and just the callback
  // is replaced.
  if (crls != 0) {
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &AcceptMissingCrl);
  }
  return CURLE_OK;
}

// What one request owns; released whatever happens.
struct Transfer {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* form = nullptr;
  // libcurl reads the headers and the form by pointer during the transfer, so they are freed here
  // and not earlier. Both free functions accept null, which covers an early return.
  ~Transfer() {
    curl_slist_free_all(headers);
    curl_mime_free(form);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

// A string goes into the form without JSON quotes; other values go as their JSON text.
std::string ValueText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  std::string text;
  rclhelp::jsonToString(value, text, true);
  return text;
}

}  // namespace

// libcurl's global setup is for the whole process, so it is done once however many providers are
// made, also from several threads.
DataTransferInternetCurl::DataTransferInternetCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DataTransferInternetCurl::~DataTransferInternetCurl() = default;

// Returns 0 for success, the HTTP status when it is outside 200 to 299, 4 for a refused address or
// proxy or a failed transfer, 1 when no handle could be made or an exception came before the
// transfer, and -1 for an empty image. Exceptions do not leave the method.
int DataTransferInternetCurl::process(int, const TResultContainerList* input, const char* json,
                                      TResultContainerList** output, char** outputText) {
  common::log::function_scope fs("DataTransferInternetCurl::process()");
  common::log::function_scope_guard guard(fs);
  ThreadOutput& out = Output();
  // From here on, pointers handed out by this thread's previous request are no longer valid.
  out.holder.clear();
  out.text.clear();
  int answer = 1;
  try {
    const std::string request = json != nullptr ? json : "";
    // The masked copy is built just when the log takes debug lines, which saves the work
    // otherwise.
    if (common::log::get_logger()->accepts(lvl::Debug))
      fs.log(lvl::Debug, "request: {}", MaskedRequestForLog(request));
    Json::Value root;
    if (!request.empty() && (parseJsonBuffer(request.data(), request.size(), root) != 0 || !root.isObject()))
      root = Json::Value();
    // From here root is an object, so looking up a member cannot fail on its type. An unreadable
    // request becomes an empty one and ends at the address check, with 4.
    if (!root.isObject()) root = Json::Value(Json::objectValue);

    const std::string url = TextParameter(root, "url");
    std::string method = TextParameter(root, "method");
    // Lets "get" match the "GET" compared below.
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::string body;
    if (const TResultContainer* c = TResultContainerList::Find(input, kByteArray); c != nullptr && c->buffer != nullptr)
      body.assign(reinterpret_cast<const char*>(c->buffer), c->buf_length);
    const TResultContainer* image = TResultContainerList::Find(input, kUploadImage);
    // An image container without a buffer counts as no image, while one with a buffer but no
    // length is refused before anything is sent.
    if (image != nullptr && image->buffer == nullptr) image = nullptr;
    if (image != nullptr && image->buf_length == 0) return -1;

    Json::Value result(Json::nullValue);
    // Works on references, so it writes what result holds at the moment of the call; each path
    // that wants text handed out has to call it itself.
    auto handOutText = [&] {
      if (outputText == nullptr) return;
      rclhelp::jsonToString(result, out.text, true);
      *outputText = out.text.data();
    };
    // "https_only": the address and every redirect are https (a download
    // whose integrity matters is never sent or answered in the clear).
    long httpsOnlyValue = 0;
    const bool httpsOnly = IntParameter(root, "https_only", httpsOnlyValue) && httpsOnlyValue != 0;
    if (!WebAddress(url, httpsOnly)) {
      fs.log(lvl::Error, httpsOnly ? "only https addresses are fetched for this request"
                                   : "only http and https addresses are fetched");
      handOutText();
      return 4;
    }
    // A proxy with a path is a local socket of that name: within a host's
    // custom request, whose text the host may have passed on unread, no
    // file-system name is taken, also not inside the folders the host allows
    // (common/files/RequestFolders.h): the member names a proxy host, and
    // libcurl reads a socket's name out of its spellings by rules of its own
    // (decoding, which part), so a name judged here is not surely the one
    // it opens.
    if (common::threads::RequestScope::Active() && ProxyNamesAPath(TextParameter(root, "proxy"))) {
      fs.log(lvl::Error, "a proxy with a path is not taken from a custom request");
      handOutText();
      return 4;
    }

    Transfer t;
    t.curl = curl_easy_init();
    if (t.curl == nullptr) return 1;
    CURL* curl = t.curl;
    Sink sink;
    long maxSize = 0;
    // Two guards for one limit: libcurl can refuse early when the server announces a longer body,
    // and the sink stops one whose length was not announced. A value of 0 or less means no limit.
    if (IntParameter(root, "max_size", maxSize) && maxSize > 0) {
      sink.limit = static_cast<size_t>(maxSize);
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxSize));
    }
    // Clears libcurl's built-in certificate locations; trusted authorities are loaded by
    // TlsContext instead.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
    // Redirects need the restriction too, or an https address could lead to a plain http one.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for its timeouts, which would not work well with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    if (image == nullptr) {
      if (body.empty() && (method == "GET" || method == "HEAD")) {
        // No body to send: a plain GET (or HEAD, which waits for no body).
        curl_easy_setopt(curl, method == "GET" ? CURLOPT_HTTPGET : CURLOPT_NOBODY, 1L);
      } else {
        // The size is given so that a body with zero bytes in it is sent whole. This branch also
        // takes an empty body with an empty method, which becomes a POST of length 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl keeps the pointer and does not copy, so body must stay unchanged until the
        // transfer is over.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      }
    } else {
      t.form = curl_mime_init(curl);
      curl_mimepart* part = curl_mime_addpart(t.form);
      curl_mime_name(part, "image");
      curl_mime_filename(part, "image");
      curl_mime_type(part, "image/jpeg");
      // curl_mime_data copies the bytes, which is also why the loop below can pass a local value.
      curl_mime_data(part, reinterpret_cast<const char*>(image->buffer), image->buf_length);
      Json::Value fields;
      // With an image the body is not sent as it is: each member of its JSON object becomes a form
      // field. A body that is not a JSON object is left out.
      if (!body.empty() && parseJsonBuffer(body.data(), body.size(), fields) == 0 && fields.isObject()) {
        for (const std::string& name : fields.getMemberNames()) {
          const std::string value = ValueText(std::as_const(fields)[name]);
          part = curl_mime_addpart(t.form);
          curl_mime_name(part, name.c_str());
          curl_mime_data(part, value.data(), value.size());
        }
      }
      part = curl_mime_addpart(t.form);
      curl_mime_name(part, "file_type");
      curl_mime_data(part, "0", CURL_ZERO_TERMINATED);
      curl_easy_setopt(curl, CURLOPT_MIMEPOST, t.form);
    }
    // Replaces just the verb in the request line; how the body is sent was settled above. "PUT"
    // with a body thus goes through the POST path under the name PUT.
    if (!method.empty()) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());

    // std::as_const picks the lookup that does not add a missing member to root.
    if (const Json::Value& headers = std::as_const(root)["http_headers"]; headers.isArray()) {
      for (const Json::Value& h : headers)
        if (h.isString()) t.headers = curl_slist_append(t.headers, h.asCString());
      if (t.headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, t.headers);
    }

    // TlsContext reads this list during curl_easy_perform, so it has to live in this scope and not
    // inside the if.
    std::vector<std::string> pems;
    if (const Json::Value& cainfos = std::as_const(root)["cainfos"]; cainfos.isArray())
      for (const Json::Value& c : cainfos)
        if (c.isString()) pems.push_back(c.asString());
    // Set even without "cainfos", because the callback is also what loads the system's
    // authorities.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TlsContext);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &pems);

    long value = 0;
    // When the member is missing libcurl's default stays, and that is to verify; the same holds
    // for the host name below.
    if (IntParameter(root, "ssl_verifypeer", value)) {
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, value);
      if (value == 0) fs.log(lvl::Warning, "the server certificate is not verified for this request");
    }
    if (IntParameter(root, "ssl_verifyhost", value)) {
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, value);
      if (value == 0) fs.log(lvl::Warning, "the server's host name is not checked for this request");
    }
    // Without it redirects are not followed, and a 302 comes back as the answer 302.
    if (IntParameter(root, "follow_location", value)) curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, value);
    // "timeout" is in milliseconds and limits both the whole transfer and the connection; the
    // defaults are 20 and 10 seconds. This has to come before "connect_timeout", which overrides
    // the second limit.
    if (IntParameter(root, "timeout", value)) {
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, value);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, value);
    } else {
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    }
    // "connect_timeout" (milliseconds, above 0): a shorter limit for the
    // connection alone, so that an unreachable server fails early while a
    // slow answer still has the whole "timeout".
    if (IntParameter(root, "connect_timeout", value) && value > 0)
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, value);
    const std::string proxy = TextParameter(root, "proxy");
    const std::string proxyUserPassword = TextParameter(root, "proxy_userpwd");
    // With no proxy given the option is left alone, and libcurl may still take one from its
    // environment variables.
    if (!proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    if (!proxyUserPassword.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, proxyUserPassword.c_str());
    if (IntParameter(root, "proxy_type", value)) curl_easy_setopt(curl, CURLOPT_PROXYTYPE, value);

    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // From here a failure, an exception included, answers 4 until a finished transfer sets the
    // final value.
    answer = 4;
    const CURLcode code = curl_easy_perform(curl);
    fs.log(lvl::Info, "CURL result: {}: {}", static_cast<int>(code), curl_easy_strerror(code));
    if (error[0] != 0) fs.log(lvl::Info, "CURL error buffer: {}", error);
    if (sink.tooLong) fs.log(lvl::Error, "the response is longer than {} bytes", sink.limit);
    long status = 0;
    // Read after failed transfers as well, for the log; a status of 0 means that no response code
    // was received.
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0)
      fs.log(lvl::Info, "HTTP code: {}", status);
    long connectStatus = 0;
    if (curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectStatus) == CURLE_OK && connectStatus != 0)
      fs.log(lvl::Info, "CONNECT response code: {}", connectStatus);
    // The text belongs to the handle, and the assignment to result copies it before the handle is
    // released.
    const char* ip = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr && ip[0] != 0)
      result["IP"] = ip;
    if (code == CURLE_OK && !sink.tooLong) {
      // The status is not looked at here: the body of a 404 is handed out too, together with the
      // answer 404.
      if (output != nullptr && !sink.body.empty()) {
        // Bodies may carry personal data: their length is logged.
        fs.log(lvl::Debug, "response: {} bytes", sink.body.size());
        TResultContainer c{};
        c.result_type = kByteArray;
        c.buf_length = static_cast<uint32_t>(sink.body.size());
        c.buffer = results::NewBytes(sink.body.data(), sink.body.size());
        out.holder.addOwned(c);
        *output = &out.holder.list();
      }
      // 204 gives 0, 404 gives 404, and a finished transfer without a status counts as success.
      answer = status == 0 || (status >= 200 && status <= 299) ? 0 : static_cast<int>(status);
    }
    // Also reached after a failed transfer, so the text can still name the server's IP.
    handOutText();
  } catch (const std::exception& e) {
    fs.log(lvl::Error, "An exception is caught: {}", e.what());
  } catch (...) {
    fs.log(lvl::Error, "Caught an exception of unknown type");
  }
  return answer;
}

}  // namespace datatransfer::internet
