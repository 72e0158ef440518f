#include "client-selection/ManifestProxyWorker.h"

namespace ManifestProxyWorker {

QString workerCode() {
    return QStringLiteral(R"JS(// Korvanel manifest proxy: reads a shared file by id and answers with CORS headers.
export default {
  async fetch(request) {
    if (request.method === "OPTIONS") {
      return new Response(null, { headers: corsHeaders() });
    }
    const id = new URL(request.url).searchParams.get("id");
    if (!id) {
      return json({ service: "Korvanel Proxy" });
    }
    try {
      const source = "https://drive.google.com/uc?export=download&id=" + encodeURIComponent(id);
      const response = await fetch(source, { cf: { cacheTtl: 120, cacheEverything: true } });
      const text = await response.text();
      try {
        return json(JSON.parse(text), 200);
      } catch (notJson) {
        return new Response(text, { headers: { "Content-Type": "text/plain", ...corsHeaders() } });
      }
    } catch (error) {
      return json({ error: String(error && error.message ? error.message : error) }, 500);
    }
  },
};
function json(body, status = 200) {
  const headers = { "Content-Type": "application/json", "Cache-Control": "public, max-age=60" };
  return new Response(JSON.stringify(body), { status, headers: { ...headers, ...corsHeaders() } });
}
function corsHeaders() {
  return {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "GET, OPTIONS",
    "Access-Control-Allow-Headers": "Content-Type",
  };
})JS");
}

} // namespace ManifestProxyWorker
