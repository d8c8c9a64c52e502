/*
 * Collects the refusals of one request and renders them for logs. merge drops every NotFound, so
 * an empty list is the plain not found. find serves handle_rejection's choice of reply.
 * debug_string prints one kept refusal alone or several in brackets.
 */
#include "routes/refusal.hpp"

#include <core/debug_text.hpp>

namespace plotforge::server {
namespace {

std::string debug_string(const Refusal& r) {
  switch (r.kind) {
    case RefusalKind::NotFound:
      return "NotFound";
    case RefusalKind::MethodNotAllowed:
      return "MethodNotAllowed";
    case RefusalKind::UnsupportedMediaType:
      return "UnsupportedMediaType";
    case RefusalKind::BodyDeserialize:
      return "BodyDeserializeError { cause: " + core::debug_quote(r.detail) + " }";
    case RefusalKind::InvalidQuery:
      return "InvalidQuery";
    case RefusalKind::CorsForbidden:
      switch (r.cors) {
        case CorsForbiddenKind::MethodNotAllowed:
          return "CorsForbidden { kind: MethodNotAllowed }";
        case CorsForbiddenKind::HeaderNotAllowed:
          return "CorsForbidden { kind: HeaderNotAllowed }";
        case CorsForbiddenKind::OriginNotAllowed:
          return "CorsForbidden { kind: " + core::debug_form("OriginNotAllowed", r.detail) + " }";
      }
      return "";
    case RefusalKind::Server:
      // Relies on a Server refusal carrying error, as Refusal::server builds it.
      return debug_string(*r.error);
  }
  return "";
}

}  // namespace

void Rejection::merge(Refusal refusal) {
  // Dropping NotFound here is what makes is_not_found mean that every route refused by path alone.
  if (refusal.kind == RefusalKind::NotFound) return;
  kept_.push_back(std::move(refusal));
}

const Refusal* Rejection::find(RefusalKind kind) const {
  for (const auto& r : kept_) {
    // The pointer stays valid only while no further refusal is merged in.
    if (r.kind == kind) return &r;
  }
  return nullptr;
}

std::string debug_string(const Rejection& rejection) {
  const auto& kept = rejection.kept();
  if (kept.empty()) return "Rejection(NotFound)";
  // A single refusal prints without brackets, as in Rejection(InvalidQuery).
  if (kept.size() == 1) return "Rejection(" + debug_string(kept.front()) + ")";
  std::string out = "Rejection([";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += ", ";
    out += debug_string(kept[i]);
  }
  return out + "])";
}

}  // namespace plotforge::server
