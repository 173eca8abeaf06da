-- Shared by the scripts that ardour-check.sh runs in ardour7-lua: the plug-in's names in Ardour,
-- the tracks of the check session, rendering and comparing audio, and the two encodings in which
-- Ardour's session keeps the plug-in's state.

io.stdout:setvbuf ("no")

M = {}

M.vst3_name = "Merlox"
M.lv2_uri = "https://vantorel.example/plugins/merlox"
M.rate = 48000
-- Not a multiple of any block size, so a plug-in that drops or repeats part of a block shows.
M.length = 3 * 48000 + 1237
M.formats = {
	{ key = "vst3", track = "MERLOX VST3", type = ARDOUR.PluginType.VST3, id = M.vst3_name },
	{ key = "lv2", track = "MERLOX LV2", type = ARDOUR.PluginType.LV2, id = M.lv2_uri },
}
M.reference_track = "Reference"
-- The window mode a project keeps (2 = COMPARE). No host control reaches it, so a reopened
-- plug-in that reports it got it from the state the session handed back.
M.saved_mode = 2
M.audio = ARDOUR.DataType ("audio")

-- A failed check ends the script with status 1 and a line that ardour-check.sh reports.
function M.check (condition, message, ...)
	if not condition then
		error ("FAIL: " .. string.format (message, ...), 0)
	end
end

function M.note (message, ...)
	print ("ok: " .. string.format (message, ...))
end

local check = M.check

function M.route (name)
	local r = Session:route_by_name (name)
	check (not r:isnil (), "no route named %s", name)
	return r
end

-- The first plug-in on a route, checked to be MERLOX in the given format.
function M.merlox_on (route, format)
	local p = route:nth_plugin (0)
	check (not p:isnil (), "%s has no plug-in", route:name ())
	local pi = p:to_plugininsert ()
	check (pi:type () == format.type, "%s holds a plug-in of type %s, not %s", route:name (), tostring (pi:type ()),
		format.key)
	check (pi:plugin (0):name () == "Merlox", "%s holds %s, not Merlox", route:name (), pi:plugin (0):name ())
	return p
end

-- Every sample of a region's channels as its file holds them (no fades, no region gain).
local buffer = ARDOUR.DSP.DspShm (8192)
function M.samples (region)
	local readable = region:to_audioregion ():to_readable ()
	local channels = {}
	for c = 0, readable:n_channels () - 1 do
		local channel, pos = {}, 0
		while true do
			local n = readable:read (buffer:to_float (0), pos, 8192, c)
			if n <= 0 then
				break
			end
			local data = buffer:to_float (0):array ()
			for i = 1, n do
				channel[pos + i] = data[i]
			end
			pos = pos + n
		end
		channels[c + 1] = channel
	end
	return channels
end

function M.peak (channels)
	local peak = 0
	for _, channel in ipairs (channels) do
		for i = 1, #channel do
			peak = math.max (peak, math.abs (channel[i]))
		end
	end
	return peak
end

-- How many samples differ, and the first of them in words.
function M.compare (a, b)
	if #a ~= #b then
		return 1, string.format ("%d channels against %d", #a, #b)
	end
	local differing, first = 0, nil
	for c = 1, #a do
		if #a[c] ~= #b[c] then
			return 1, string.format ("channel %d has %d samples against %d", c, #a[c], #b[c])
		end
		for i = 1, #a[c] do
			if a[c][i] ~= b[c][i] then
				differing = differing + 1
				first = first or string.format ("channel %d, sample %d: %.9g against %.9g", c, i - 1, a[c][i], b[c][i])
			end
		end
	end
	return differing, first
end

-- Offline render of a track from the session's start, through its processors up to the main
-- outputs, which hold the panner (a stereo panner at its default keeps the channels, but the
-- check should not depend on it).
function M.bounce (route, name)
	local track = route:to_track ()
	local region = track:bounce_range (0, M.length, ARDOUR.InterThreadInfo (), route:main_outs (), false, name)
	check (not region:isnil (), "Ardour could not bounce %s", route:name ())
	local s = M.samples (region)
	check (#s == 2 and #s[1] == M.length and #s[2] == M.length,
		"the bounce of %s has %d channels of %d samples, not 2 of %d", route:name (), #s, #(s[1] or {}), M.length)
	return s
end

-- A bounce through MERLOX equals, sample for sample, a bounce of the same track with MERLOX
-- bypassed: the plug-in changes nothing, delays nothing and drops nothing.
function M.check_passes_bit_for_bit (route, p, label)
	p:deactivate ()
	local bypassed = M.bounce (route, label .. " bypassed")
	p:activate ()
	check (p:active (), "%s: Ardour did not activate the plug-in again", label)
	local through = M.bounce (route, label .. " through MERLOX")
	check (M.peak (bypassed) > 1.0, "%s: the bypassed bounce lost the test signal's pulses (peak %g)", label,
		M.peak (bypassed))
	local differing, first = M.compare (through, bypassed)
	check (differing == 0, "%s: %d samples of the bounce through MERLOX differ from the bypassed bounce, first %s",
		label, differing, tostring (first))
	M.note ("%s: the bounce through MERLOX equals the bypassed bounce in all %d samples", label, 2 * M.length)
	return bypassed
end

-- MERLOX's sidechain input in Ardour: two ports, their buffers mapped onto the Mix B pins (2 and
-- 3) next to Mix A's (0 and 1).
function M.check_sidechain_pins (p, label)
	local pi = p:to_plugininsert ()
	check (pi:has_sidechain (), "%s: the plug-in has no sidechain input", label)
	local sidechain = pi:sidechain_input ()
	local ports = sidechain:n_ports ():n_audio ()
	check (ports == 2, "%s: the sidechain input has %d audio ports, not 2", label, ports)
	local map = pi:input_map (0)
	for pin = 0, 3 do
		local buffer_index = map:get (M.audio, pin)
		check (buffer_index == pin, "%s: input buffer %d feeds pin %d, not %d", label, pin, buffer_index, pin)
	end
	return sidechain
end

-- Standard base64, in which Ardour keeps a VST3 plug-in's state chunk in the session file.
local base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

function M.base64_decode (text)
	local out, bits, nbits = {}, 0, 0
	for ch in text:gmatch ("[^%s=]") do
		local v = base64:find (ch, 1, true)
		check (v, "the state chunk holds %q, not base64", ch)
		bits = ((bits << 6) | (v - 1)) & 0xffffff
		nbits = nbits + 6
		if nbits >= 8 then
			nbits = nbits - 8
			out[#out + 1] = string.char ((bits >> nbits) & 0xff)
		end
	end
	return table.concat (out)
end

function M.base64_encode (data)
	local out = {}
	for i = 1, #data, 3 do
		local a, b, c = data:byte (i, i + 2)
		local n = (a << 16) | ((b or 0) << 8) | (c or 0)
		local chars = c and 4 or (b and 3 or 2)
		for k = 0, 3 do
			local v = (n >> (18 - 6 * k)) & 63
			out[#out + 1] = k < chars and base64:sub (v + 1, v + 1) or "="
		end
	end
	return table.concat (out)
end

-- The framework's own text form of binary data, "<size>.<characters>", six bits a character
-- taken from the lowest bit up; its LV2 wrapper stores the state in Ardour's state.ttl so.
local sixbit = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

function M.sixbit_decode (text)
	local size, chars = text:match ("^(%d+)%.(.*)$")
	check (size, "the LV2 state string has no size in front")
	size = tonumber (size)
	local bytes = {}
	for i = 1, size do
		bytes[i] = 0
	end
	local bit = 0
	for ch in chars:gmatch (".") do
		local v = sixbit:find (ch, 1, true)
		check (v, "the LV2 state string holds %q", ch)
		for b = 0, 5 do
			local index = bit // 8 + 1
			if index <= size and ((v - 1) >> b) & 1 == 1 then
				bytes[index] = bytes[index] | (1 << (bit % 8))
			end
			bit = bit + 1
		end
	end
	local out = {}
	for i = 1, size do
		out[i] = string.char (bytes[i])
	end
	return table.concat (out)
end

function M.sixbit_encode (data)
	local out = {}
	for bit = 0, #data * 8 - 1, 6 do
		local v = 0
		for b = 0, 5 do
			local index = (bit + b) // 8 + 1
			if index <= #data and (data:byte (index) >> ((bit + b) % 8)) & 1 == 1 then
				v = v | (1 << b)
			end
		end
		out[#out + 1] = sixbit:sub (v + 1, v + 1)
	end
	return #data .. "." .. table.concat (out)
end

function M.read_file (path)
	local f = io.open (path, "rb")
	check (f, "cannot read %s", path)
	local text = f:read ("a")
	f:close ()
	return text
end

function M.write_file (path, text)
	local f = io.open (path, "wb")
	check (f, "cannot write %s", path)
	f:write (text)
	f:close ()
end

-- The <Processor> element of the plug-in in the given format in a session file, up to the end of
-- its state (the element nests the sidechain's own <Processor>).
local function processor_xml (session_xml, format)
	local key = format.key
	local element = session_xml:match ("<Processor [^>]-type=\"" .. key .. "\".-</" .. key .. ">")
	check (element, "the session file holds no %s processor with its state", key)
	return element
end

-- Each format's state in a saved snapshot: text is how the file holds it, data the plug-in's
-- blob, file where it is. For the VST3 the chunk in the session file; for the LV2 the string in
-- the state.ttl of the folder that the session file names.
function M.saved_states (dir, snapshot)
	local session_file = dir .. "/" .. snapshot .. ".ardour"
	local xml = M.read_file (session_file)
	local states = {}

	local chunk = processor_xml (xml, M.formats[1]):match ("<chunk>([^<]*)</chunk>")
	check (chunk, "the VST3 processor in %s has no state chunk", session_file)
	states.vst3 = { text = chunk, data = M.base64_decode (chunk), file = session_file }

	local lv2 = processor_xml (xml, M.formats[2])
	local id = lv2:match ("^<Processor id=\"(%d+)\"")
	local state_dir = lv2:match ("<lv2 [^>]-state%-dir=\"([^\"]+)\"")
	check (id and state_dir, "the LV2 processor in %s names no state folder", session_file)
	local ttl = dir .. "/plugins/" .. id .. "/" .. state_dir .. "/state.ttl"
	local text = M.read_file (ttl):match ("merlox:StateString>%s*\"([^\"]+)\"")
	check (text, "%s holds no StateString", ttl)
	states.lv2 = { text = text, data = M.sixbit_decode (text), file = ttl }
	return states
end

-- The MERLOX_STATE element of a blob, and its attributes by name.
function M.state_element (state, label)
	local element = state.data:match ("<MERLOX_STATE[^>]*/>")
	check (element, "%s: %s holds no MERLOX_STATE element", label, state.file)
	local attributes = {}
	for name, value in element:gmatch ("([%w_]+)=\"([^\"]*)\"") do
		attributes[name] = value
	end
	return element, attributes
end

return M
