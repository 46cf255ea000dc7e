/*
 * Derives the names under which SDK code calls an HTTP operation, and resolves method patterns
 * from source lines back to operations. add_operation_names splits a path into resource segments,
 * joins the non-parameter ones in a camel form and a lower form, and adds one name per verb to the
 * OperationIndex. resolve_method_pattern strips the receiver from a pattern and asks the index for
 * the exact name. If the index lacks it, the fixed SDK_OPERATION_TABLE is tried. url_matches_path
 * and url_token_in_line compare URL text in a line with path templates, and all case folding here
 * is ASCII only.
 */
#include "engines/remendo/operation_names.hpp"

#include <algorithm>

#include "text/unicode.hpp"

namespace nolvex::remendo {

// The retrieve, update, delete and action rows of the /v1 resources carry
// the collection path, as the SDKs' own route tables write them.
const std::array<SdkOperation, kSdkOperationRows> SDK_OPERATION_TABLE = {{
    {"charges.create", "POST", "/v1/charges"},
    {"charges.retrieve", "GET", "/v1/charges"},
    {"charges.update", "POST", "/v1/charges"},
    {"charges.list", "GET", "/v1/charges"},
    {"charges.capture", "POST", "/v1/charges"},
    {"refunds.create", "POST", "/v1/refunds"},
    {"refunds.retrieve", "GET", "/v1/refunds"},
    {"refunds.update", "POST", "/v1/refunds"},
    {"refunds.list", "GET", "/v1/refunds"},
    {"paymentIntents.create", "POST", "/v1/payment_intents"},
    {"paymentIntents.confirm", "POST", "/v1/payment_intents"},
    {"paymentIntents.capture", "POST", "/v1/payment_intents"},
    {"paymentIntents.cancel", "POST", "/v1/payment_intents"},
    {"paymentIntents.retrieve", "GET", "/v1/payment_intents"},
    {"paymentIntents.list", "GET", "/v1/payment_intents"},
    {"paymentIntents.update", "POST", "/v1/payment_intents"},
    {"setupIntents.create", "POST", "/v1/setup_intents"},
    {"setupIntents.retrieve", "GET", "/v1/setup_intents"},
    {"setupIntents.confirm", "POST", "/v1/setup_intents"},
    {"customers.create", "POST", "/v1/customers"},
    {"customers.retrieve", "GET", "/v1/customers"},
    {"customers.update", "POST", "/v1/customers"},
    {"customers.list", "GET", "/v1/customers"},
    {"customers.del", "DELETE", "/v1/customers"},
    {"checkout.sessions.create", "POST", "/v1/checkout/sessions"},
    {"checkout.sessions.retrieve", "GET", "/v1/checkout/sessions"},
    {"checkout.sessions.list", "GET", "/v1/checkout/sessions"},
    {"checkout.sessions.expire", "POST", "/v1/checkout/sessions"},
    {"subscriptions.create", "POST", "/v1/subscriptions"},
    {"subscriptions.retrieve", "GET", "/v1/subscriptions"},
    {"subscriptions.update", "POST", "/v1/subscriptions"},
    {"subscriptions.cancel", "DELETE", "/v1/subscriptions"},
    {"subscriptions.list", "GET", "/v1/subscriptions"},
    {"prices.create", "POST", "/v1/prices"},
    {"prices.retrieve", "GET", "/v1/prices"},
    {"prices.update", "POST", "/v1/prices"},
    {"prices.list", "GET", "/v1/prices"},
    {"products.create", "POST", "/v1/products"},
    {"products.retrieve", "GET", "/v1/products"},
    {"products.update", "POST", "/v1/products"},
    {"products.list", "GET", "/v1/products"},
    {"invoices.create", "POST", "/v1/invoices"},
    {"invoices.retrieve", "GET", "/v1/invoices"},
    {"invoices.pay", "POST", "/v1/invoices"},
    {"invoices.finalize", "POST", "/v1/invoices"},
    {"invoices.list", "GET", "/v1/invoices"},
    {"billingPortal.sessions.create", "POST", "/v1/billing_portal/sessions"},
    {"billingPortal.configurations.create", "POST", "/v1/billing_portal/configurations"},
    {"webhooks.constructEvent", "POST", "/v1/webhook_endpoints"},
    {"webhooks.generateTestHeaderString", "POST", "/v1/webhook_endpoints"},
    {"paymentMethods.create", "POST", "/v1/payment_methods"},
    {"paymentMethods.attach", "POST", "/v1/payment_methods"},
    {"paymentMethods.detach", "POST", "/v1/payment_methods"},
    {"paymentMethods.retrieve", "GET", "/v1/payment_methods"},
    {"paymentMethods.list", "GET", "/v1/payment_methods"},
    {"coupons.create", "POST", "/v1/coupons"},
    {"promotionCodes.create", "POST", "/v1/promotion_codes"},
    {"disputes.retrieve", "GET", "/v1/disputes"},
    {"disputes.update", "POST", "/v1/disputes"},
    {"disputes.close", "POST", "/v1/disputes"},
    {"events.retrieve", "GET", "/v1/events"},
    {"events.list", "GET", "/v1/events"},
    {"accounts.create", "POST", "/v1/accounts"},
    {"accounts.retrieve", "GET", "/v1/accounts"},
    {"accounts.update", "POST", "/v1/accounts"},
    {"messages.create", "POST", "/v1/messages"},
    {"completions.create", "POST", "/v1/complete"},
    {"chat.completions.create", "POST", "/v1/chat/completions"},
    {"embeddings.create", "POST", "/v1/embeddings"},
    {"models.list", "GET", "/v1/models"},
    {"models.retrieve", "GET", "/v1/models"},
    {"messages.create", "POST", "/2010-04-01/Accounts/{AccountSid}/Messages.json"},
    {"calls.create", "POST", "/2010-04-01/Accounts/{AccountSid}/Calls.json"},
    {"rest.repos.get", "GET", "/repos/{owner}/{repo}"},
    {"rest.pulls.create", "POST", "/repos/{owner}/{repo}/pulls"},
    {"rest.issues.create", "POST", "/repos/{owner}/{repo}/issues"},
}};

// strip_receiver_prefix cuts only the first entry that matches. So "await
// this.client.charges.create" becomes "charges.create", while a receiver not listed here stays in
// the name.
const std::array<std::string_view, 22> RECEIVER_PREFIXES = {
    "await stripe.",      "await openai.",      "await anthropic.",      "await twilio.",
    "await octokit.",     "await client.",      "await this.stripe.",    "await this.openai.",
    "await this.anthropic.", "await this.client.", "stripe.",            "openai.",
    "anthropic.",         "twilio.",            "octokit.",              "client.",
    "this.stripe.",       "this.openai.",       "this.anthropic.",       "this.client.",
    "stripeClient.",      "stripeApi.",
};

// A last path segment equal to one of these, in any ASCII case, becomes the operation's verb in
// place of one derived from the HTTP method.
const std::array<std::string_view, 9> ACTION_VERBS = {
    "confirm", "capture", "cancel", "close", "pay", "finalize", "expire", "attach", "detach"};

namespace {

constexpr std::string_view kJsonSuffix = ".json";

// Folds only A to Z, so non-ASCII bytes must match exactly, and texts of different byte lengths
// never match.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_action(std::string_view segment) {
  return std::ranges::any_of(ACTION_VERBS, [&](std::string_view v) { return ascii_iequals(segment, v); });
}

// The date test checks only the "20" prefix and a hyphen, not the full shape of a date.
bool is_skipped_piece(std::string_view piece) {
  if (ascii_iequals(piece, "v1") || ascii_iequals(piece, "v2") || ascii_iequals(piece, "v3") ||
      ascii_iequals(piece, "api"))
    return true;
  // Dates of dated API versions, such as 2010-04-01.
  return piece.starts_with("20") && piece.find('-') != std::string_view::npos;
}

void append_ascii_lower(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

// Calls `fn` with each piece of the text between "/", empty ones included.
template <class Fn>
void for_each_piece(std::string_view text, Fn&& fn) {
  // For "/v1/x/" the calls get "", "v1", "x" and "", and an empty text gives a single empty piece.
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      fn(text.substr(start));
      return;
    }
    fn(text.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void append_camel(std::string& out, std::string_view part) {
  // The flag carries over a run of "-" and "_", so "a__b" gives "aB". A marked character that is
  // not a lower-case letter is copied as it is. The lowering applies only at index 0, so "_x"
  // gives "X".
  bool marked = false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '-' || c == '_') {
      marked = true;
      continue;
    }
    if (marked && c >= 'a' && c <= 'z')
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    else if (i == 0 && c >= 'A' && c <= 'Z')
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    else
      out.push_back(c);
    marked = false;
  }
}

}  // namespace

bool is_path_param(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// The views point into `path`, which must outlive the result. For
// "/2010-04-01/Accounts/{AccountSid}/Messages.json" the segments are "Accounts", "{AccountSid}"
// and "Messages".
std::vector<std::string_view> resource_segments(std::string_view path) {
  std::vector<std::string_view> out;
  for_each_piece(path, [&](std::string_view piece) {
    while (piece.ends_with(kJsonSuffix)) piece.remove_suffix(kJsonSuffix.size());
    if (!piece.empty() && !is_skipped_piece(piece)) out.push_back(piece);
  });
  return out;
}

// Methods other than these five give no verbs, and add_operation_names then adds no names.
std::vector<std::string_view> method_verbs(std::string_view http_method, bool last_is_param) {
  if (http_method == "POST") {
    if (last_is_param) return {"update"};
    return {"create", "new"};
  }
  if (http_method == "GET") {
    if (last_is_param) return {"retrieve", "get"};
    return {"list", "all"};
  }
  if (http_method == "PUT" || http_method == "PATCH") return {"update", "modify"};
  if (http_method == "DELETE") return {"del", "delete", "cancel"};
  return {};
}

std::string camel_form(std::string_view part) {
  std::string out;
  append_camel(out, part);
  return out;
}

void add_operation_names(OperationIndex& index, std::string_view method, std::string_view path) {
  const std::vector<std::string_view> segments = resource_segments(path);
  if (segments.empty()) return;
  const std::string_view last = segments.back();
  const bool last_is_param = is_path_param(last);
  const bool last_is_action = is_action(last);

  std::vector<std::string_view> parts;
  // There are three ways to pick the name parts. For an action, every non-parameter segment is
  // kept except those equal to the action. For POST /v1/payment_intents/{intent}/confirm that
  // leaves "payment_intents", giving "paymentIntents.confirm" and "payment_intents.confirm".
  if (last_is_action) {
    for (std::string_view s : segments)
      if (!is_path_param(s) && s != last) parts.push_back(s);
  } else if (segments.size() >= 2 && segments[segments.size() - 2].starts_with('{')) {
    parts.push_back(last);
  } else {
    for (std::string_view s : segments)
      if (!is_path_param(s)) parts.push_back(s);
  }
  // Reached when every kept segment was a parameter or equal to the action.
  if (parts.empty()) return;

  std::string camel, lower;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      camel.push_back('.');
      lower.push_back('.');
    }
    append_camel(camel, parts[i]);
    append_ascii_lower(lower, parts[i]);
  }

  // Upper-casing here lets method_verbs compare against upper-case names whatever case the caller
  // used.
  OperationTarget target{ascii_upper(method), std::string(path)};

  const std::vector<std::string_view> verbs =
      last_is_action ? std::vector<std::string_view>{last} : method_verbs(target.http_method, last_is_param);
  std::string name;
  for (std::string_view verb : verbs) {
    // When both forms are equal, as for "customers", the second assignment rewrites the same
    // entry.
    for (const std::string* form : {&camel, &lower}) {
      name.assign(*form);
      name.push_back('.');
      name.append(verb);
      index.insert_or_assign(name, target);
    }
  }
}

std::string_view strip_receiver_prefix(std::string_view text) {
  for (std::string_view prefix : RECEIVER_PREFIXES)
    if (text.starts_with(prefix)) return text.substr(prefix.size());
  return text;
}

std::string_view operation_name_of(std::string_view pattern) {
  // For "  await client.charges.create( " this gives "charges.create". A closing ")" is not
  // removed, so "charges.create()" keeps its parentheses.
  std::string_view op = text::trim(pattern);
  while (op.ends_with('(')) op.remove_suffix(1);
  return strip_receiver_prefix(text::trim(op));
}

std::optional<OperationTarget> resolve_method_pattern(std::string_view pattern,
                                                      const OperationIndex& index) {
  const std::string_view op = operation_name_of(pattern);
  // The transparent hash and equal_to<> let the index be searched with the view directly, without
  // building a string.
  if (auto it = index.find(op); it != index.end()) return it->second;
  for (const SdkOperation& row : SDK_OPERATION_TABLE) {
    // A row matches the name exactly, or as a prefix followed by "(", so "charges.create({...})"
    // still finds its row. Rows are tried in order, so of two rows with one method name only the
    // earlier is ever returned.
    if (op == row.sdk_method ||
        (op.size() > row.sdk_method.size() && op.starts_with(row.sdk_method) && op[row.sdk_method.size()] == '('))
      return OperationTarget{std::string(row.http_method), std::string(row.path)};
  }
  return std::nullopt;
}

namespace {

// The non-empty pieces of a text between "/", in order.
std::vector<std::string_view> non_empty_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_piece(text, [&](std::string_view piece) {
    if (!piece.empty()) out.push_back(piece);
  });
  return out;
}

}  // namespace

bool url_matches_path(std::string_view url, std::string_view path) {
  // Any URL containing the template's text matches at once, before the query or host are looked
  // at.
  if (url.find(path) != std::string_view::npos) return true;
  std::string_view kept = url.substr(0, url.find('?'));
  if (const std::size_t scheme = kept.find("://"); scheme != std::string_view::npos) {
    if (const std::size_t slash = kept.find('/', scheme + 3); slash != std::string_view::npos)
      kept = kept.substr(slash);
  }
  const std::vector<std::string_view> url_pieces = non_empty_pieces(kept);
  const std::vector<std::string_view> path_pieces = non_empty_pieces(path);
  // The counts must agree, so a template never matches a longer URL by prefix.
  if (url_pieces.size() != path_pieces.size()) return false;
  for (std::size_t i = 0; i < path_pieces.size(); ++i)
    if (!is_path_param(path_pieces[i]) && path_pieces[i] != url_pieces[i]) return false;
  return true;
}

namespace {

bool ends_url_token(char32_t cp) {
  switch (cp) {
    case '"': case '\'': case '`': case '(': case ')': case '<': case '>': case ',':
      return true;
    default:
      return text::is_white_space(cp);
  }
}

}  // namespace

std::string_view url_token_in_line(std::string_view line, std::string_view base_url) {
  const std::size_t at = line.find(base_url);
  if (at == std::string_view::npos) return base_url;
  // Both texts are whole UTF-8, so the occurrence starts and ends on
  // character boundaries and the line can be walked by characters from 0.
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < at;) {
    const text::Decoded d = text::decode_utf8(line, pos);
    pos += d.len;
    if (ends_url_token(d.cp)) start = pos;
  }
  // Keeps start at or before the occurrence should a decoded length reach past it.
  start = std::min(start, at);
  std::size_t end = at + base_url.size();
  while (end < line.size()) {
    const text::Decoded d = text::decode_utf8(line, end);
    if (ends_url_token(d.cp)) break;
    end += d.len;
  }
  return line.substr(start, end - start);
}

}  // namespace nolvex::remendo
