// Read first by every file GCC compiles (cmake/QuilloTargets.cmake). GCC 12 reports some of its
// optimizer's warnings inside system headers once their code is inlined into ours, where the
// system-header exemption does not reach: -Wnull-dereference in Asio's scheduler, -Wrestrict and
// -Wstringop-overflow in libstdc++'s string, variant and copy. Those headers are read here first,
// with the three warnings off for their text only; our own code keeps all three.
#pragma once

#if defined(__cplusplus) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include <algorithm>
#include <string>
#include <variant>
#include <vector>
#ifdef QUILLO_USES_ASIO
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#endif
#pragma GCC diagnostic pop
#endif
