-- wrk script of bench/nav-step-load.sh. Arguments after "--": the mode ("nav": the SOAP call straight to NAV,
-- "service": the step through the service), a file with one device per line (its NAV session ID, or its
-- session cookie) and the number of wrk threads. Each thread steps its share of the devices in turn, and
-- every connection waits 20 ms after an answer before its next step.
local counter = 0
function setup(thread)
  thread:set("index", counter)
  counter = counter + 1
end

local items = {}
local current = 0
function init(args)
  mode = args[1]
  local threads = tonumber(args[3])
  local k = 0
  for line in io.lines(args[2]) do
    if k % threads == index then items[#items + 1] = line end
    k = k + 1
  end
end

function delay()
  return 20
end

local variables = '<Variable xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-variables"><Name>artikel</Name>'
  .. '<Text>4711</Text></Variable><Variable xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-variables">'
  .. '<Name>ok</Name><Text>1</Text></Variable>'
local envelope = '<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
  .. '<soap:Body><AppRequest xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><sessionID>%s</sessionID>'
  .. '<appCode>STEP</appCode><variables>' .. variables .. '</variables><screens/><audios/></AppRequest>'
  .. '</soap:Body></soap:Envelope>'
local navHeaders = {["Content-Type"] = "text/xml; charset=utf-8",
                    ["SOAPAction"] = '"urn:microsoft-dynamics-schemas/codeunit/Handheld:AppRequest"'}

function request()
  current = current % #items + 1
  if mode == "nav" then
    return wrk.format("POST", "/DynamicsNAV/WS/CRONUS%20AG/Codeunit/Handheld", navHeaders,
                      string.format(envelope, items[current]))
  end
  return wrk.format("GET", "/DEMO/STEP/?artikel=4711&ok=1", {["Cookie"] = "session=" .. items[current]})
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("requests %d errors %d p50 %.3f p99 %.3f\n", summary.requests,
                         e.connect + e.read + e.write + e.status + e.timeout,
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
