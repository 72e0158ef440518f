#pragma once

#include <QString>

// The edge-worker script the client-selection proxy setup shows: the user deploys it on an edge
// platform of their own so that the hosted client viewer can read a session manifest from the
// file host without cross-origin errors. The application never runs it.
namespace ManifestProxyWorker {

QString workerCode();

} // namespace ManifestProxyWorker
