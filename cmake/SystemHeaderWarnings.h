// Read first by every file GCC compiles (cmake/QuilloTargets.cmake). GCC 12 reports some of its
// optimizer's warnings inside system headers once their code is inlined into ours, where the
// system-header exemption does not reach: -Wnull-dereference in Asio's scheduler, -Wrestrict and
// -Wstringop-overflow in libstdc++'s string, variant and copy, -Wmaybe-uninitialized in Beast's
// HTTP parser. Those headers are read here first, with these warnings off for their text only;
// our own code keeps them all.
#pragma once

#if defined(__cplusplus) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <algorithm>
#include <string>
#include <variant>
#include <vector>
#ifdef QUILLO_USES_ASIO
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#endif
#ifdef QUILLO_USES_BEAST
#include <boost/beast/http.hpp>
#endif
#pragma GCC diagnostic pop
#endif
