ardour {
	["type"] = "dsp",
	name = "MERLOX Test Signal",
	category = "Utility",
	license = "GPL-3.0-or-later",
	author = "Vantorel",
	description = [[Stereo test signal for the Ardour check: two unrelated tones per channel, so a
swapped, summed or delayed channel shows, with a sparse train of pulses beyond full scale and
values far below it, so clipping, gain or flushing of small values shows too.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local position = 0

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		local out = outs[c]:array ()
		for i = 1, n_samples do
			local k = position + i
			local v = 0.5 * math.sin (k * 0.0131 * c) + 0.3 * math.sin (k * (0.377 + 0.05 * c))
			if k % 997 == 0 then
				v = (c == 1) and 1.5 or -1.25
			elseif k % 1499 == 0 then
				v = 3e-39 * c
			end
			out[i] = v
		end
	end
	position = position + n_samples
end
